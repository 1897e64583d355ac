"""The About box and help, as a user meets them."""

import pytest

from desktop import centre, extents, find, role, showing, states, wait_for, walk
import pyatspi


def open_about(desktop, zorvik):
    desktop.key("alt+h", "Return")
    about = zorvik.wait_window("About Zorvik", "dialog")
    wait_for(lambda: states(about).contains(pyatspi.STATE_ACTIVE), "the About box to be active")
    return about


CLOSERS = ["Return", "Escape", "OK button", "close box"]


@pytest.mark.parametrize("closer", CLOSERS)
def test_about_box_is_modal_and_closes(desktop, zorvik, closer):
    about = open_about(desktop, zorvik)
    assert [a.name for a in walk(about) if role(a) == "label" and a.name] == \
        ["Zorvik Version 1.0", "Made by the Zorvik developers"]
    # The main window takes no input meanwhile: its menu does not open.
    file_menu = zorvik.menu_item("File", "Save")
    desktop.click(zorvik.menu_item("File"))
    desktop.key("alt+f")
    assert not showing(file_menu) and zorvik.window("About Zorvik") is not None
    if closer == "OK button":
        desktop.click(find(about, "push button", "OK"))
    elif closer == "close box":
        desktop.click(desktop.close_box(about))
    else:
        desktop.key(closer)
    zorvik.wait_no_window("About Zorvik")
    main = zorvik.main()
    wait_for(lambda: states(main).contains(pyatspi.STATE_ACTIVE), "the main window to be active again")
    assert zorvik.running()


def help_shows(zorvik, heading):
    """The help window is scrolled so that the section with this heading is in
    view and the page's beginning is not."""
    window = zorvik.window("Zorvik Help")
    page = next(a for a in walk(window) if role(a) == "label")
    _, top, _, height = page.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    text = page.queryText()
    at = text.getText(0, text.characterCount).rfind(heading)  # the section, after the contents
    beginning = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)[1]
    section = text.getCharacterExtents(at, pyatspi.DESKTOP_COORDS)[1]
    return at > 0 and beginning < top <= section < top + height


@pytest.mark.parametrize("where,topic", [("main window", "The Zorvik main window"),
                                         ("About box", "The About box")])
def test_f1_opens_the_guide_at_the_topic_of_the_dialog(desktop, zorvik, where, topic):
    if where == "About box":
        open_about(desktop, zorvik)
    desktop.key("F1")
    zorvik.wait_window("Zorvik Help")
    wait_for(lambda: help_shows(zorvik, topic), f"help at {topic!r}")


@pytest.mark.parametrize("desktop", ["1024x600"], indirect=True)
def test_help_window_fits_a_small_screen_and_needs_no_sideways_scrolling(desktop, zorvik):
    desktop.key("F1")
    window = zorvik.wait_window("Zorvik Help")
    wait_for(lambda: help_shows(zorvik, "The Zorvik main window"), "help at the main window's topic")
    x, y, width, height = extents(window)
    left, right, top, bottom = wait_for(lambda: desktop.frame(window), "the help window's frame")
    assert x - left >= 0 and y - top >= 0, (x, y, left, top)
    assert x + width + right <= 1024 and y + height + bottom <= 600, (x, y, width, height, right, bottom)
    # Qt names no orientation: a bar wider than tall scrolls sideways.
    sideways = [a for a in walk(window) if role(a) == "scroll bar" and showing(a)
                and extents(a)[2] > extents(a)[3]]
    assert sideways == []
