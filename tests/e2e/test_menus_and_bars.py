"""Menu prompts, the toolbar and the View toggles, as a person and a screen
reader meet them."""

import pytest
import pyatspi

from desktop import centre, checked, children, role, showing, states, wait_for, walk

# Every menu item: its popup's mnemonic, its place in the popup (separators
# are skipped by the keyboard), its path and its prompt.
MENU_ITEMS = [
    ("f", 0, ("File", "Save"), "Save SAP data to file"),
    ("f", 1, ("File", "Exit"), "Exit Application"),
    ("o", 0, ("Options", "Start Gathering SAP Data"), "Start gathering SAP data..."),
    ("o", 1, ("Options", "Stop Gather SAP Data"), "Stop gathering SAP data"),
    ("o", 2, ("Options", "Clear SAP List"), "Clear SAP List"),
    ("v", 0, ("View", "Status Bar"), "Toggle status bar display"),
    ("v", 1, ("View", "Toolbar"), "Toggle toolbar display"),
    ("h", 0, ("Help", "About..."), "Display information about application"),
]


def test_menu_prompts_by_keyboard(desktop, zorvik):
    for mnemonic, place, path, prompt in MENU_ITEMS:
        desktop.key(f"alt+{mnemonic}", *["Down"] * place)
        item = zorvik.menu_item(*path)
        wait_for(lambda: showing(item), f"{'>'.join(path)} to show")
        wait_for(lambda: zorvik.message_text() == prompt,
                 f"{'>'.join(path)}: prompt {prompt!r}, pane shows {zorvik.message_text()!r}, "
                 f"item selected: {states(item).contains(pyatspi.STATE_SELECTED)}")
        desktop.key("Escape", "Escape")
        zorvik.wait_message("Ready")


def test_menu_prompts_by_mouse(desktop, zorvik):
    for _, _, path, prompt in MENU_ITEMS:
        title = zorvik.menu_item(path[0])
        desktop.click(title)
        item = zorvik.menu_item(*path)
        wait_for(lambda: showing(item), f"{'>'.join(path)} to show")
        desktop.move(*centre(item))
        wait_for(lambda: zorvik.message_text() == prompt,
                 f"{'>'.join(path)}: prompt {prompt!r}, pane shows {zorvik.message_text()!r}")
        # Back over the menu bar, then away: the menu closes and "Ready" returns.
        desktop.move(*centre(title))
        desktop.key("Escape", "Escape")
        zorvik.wait_message("Ready")


TOOLBAR = ["Exit Application", "Save SAP data to file", "Start gathering SAP data...",
           "Stop gathering SAP data", "Clear SAP List", "Display information about application"]


def test_toolbar_buttons_are_named_and_show_their_prompt_on_press(desktop, zorvik):
    buttons = zorvik.toolbar_buttons()
    assert [b.name for b in buttons] == TOOLBAR
    list_ = zorvik.list()
    for button, prompt in zip(buttons, TOOLBAR):
        desktop.press(button)
        zorvik.wait_message(prompt)
        # Released away from the button: no command runs, the prompt stays.
        desktop.move(*centre(list_))
        desktop.release()
        assert zorvik.message_text() == prompt
        assert zorvik.running()


def test_windows_are_dialogs_with_their_captions(desktop, zorvik):
    assert [(role(w), w.name) for w in zorvik.windows()] == [("dialog", "Zorvik")]
    desktop.key("alt+h", "Return")
    about = zorvik.wait_window("About Zorvik")
    assert role(about) == "dialog"


@pytest.mark.parametrize("item,bar_role", [("Toolbar", "push button"), ("Status Bar", "label")])
def test_view_toggles_hide_and_show_a_bar_with_its_check_mark(desktop, zorvik, item, bar_role):
    main = zorvik.main()
    def bar_shown():
        return any(showing(a) for a in walk(main) if role(a) == bar_role)
    menu_item = zorvik.menu_item("View", item)
    list_box = zorvik.list().queryComponent().getExtents(0)
    for shown in (False, True, False):
        desktop.key("alt+v")
        wait_for(lambda: showing(menu_item), "the View menu")
        assert checked(menu_item) != shown  # the mark before the toggle
        desktop.click(menu_item)
        wait_for(lambda: bar_shown() == shown, f"{item} {'shown' if shown else 'hidden'}")
        # Nothing moves: the list keeps its place and the window its size.
        box = zorvik.list().queryComponent().getExtents(0)
        assert (box.x, box.y, box.width, box.height) == (list_box.x, list_box.y, list_box.width, list_box.height)
    desktop.key("alt+v")
    wait_for(lambda: showing(menu_item), "the View menu")
    assert not checked(menu_item)
    desktop.key("Escape", "Escape")
