"""Save as a user meets it: the dialog, the file written, the questions."""

import pytest

from captures import FOUR, address, write_capture
from desktop import active, alert_text, buttons, find, role, wait_for, walk


def test_save_with_an_empty_list_says_so_under_the_program_title(desktop, zorvik):
    desktop.key("alt+f", "Return")
    box = zorvik.wait_alert()
    assert alert_text(box) == ("Zorvik", "No SAP data to save!", True)
    assert buttons(box) == ["OK"]
    desktop.key("Return")
    wait_for(lambda: zorvik.alert() is None, "the message to close")
    assert zorvik.running()


def report(services, count=None):
    """The report a list showing these services, top first, is saved as."""
    lines = ["%-47.47s    Type    %-26.26s    Hops" % ("Service SAP Name", "Service SAP Address"),
             "------------------------------------------------   ----    -------------------------    ----"]
    for name, type_, net, node, sock, hops in services:
        lines.append("%-47.47s    %04X    %-26.26s    %02d" % (name, type_, address(net, node, sock), hops))
    lines += ["", "", "Object Count: %d" % (len(services) if count is None else count)]
    return "\r\n".join(lines).encode("latin-1")


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def save_dialog(zorvik):
    dialog = zorvik.wait_window("Save As", "dialog")
    wait_for(lambda: active(dialog), "the save dialog to have the focus")
    field = wait_for(lambda: next(a for a in walk(dialog) if role(a) == "text"), "the file name field")
    return dialog, field


def save_as(desktop, zorvik, path_typed):
    dialog, field = save_dialog(zorvik)
    desktop.key("ctrl+a")
    desktop.type(path_typed)
    desktop.key("Return")
    return dialog


@pytest.fixture
def gathered(desktop, tmp_path):
    capture = write_capture(str(tmp_path / "four.pcap"), [FOUR])
    zorvik = desktop.start(extra_env={"TOLVSIPX": "file:" + capture})
    desktop.key("alt+o", "Return")
    zorvik.wait_rows(4)
    return zorvik


def stop(desktop):
    desktop.key("alt+o", "Down", "Return")


def test_save_writes_the_report_and_asks_before_replacing_it(desktop, gathered, tmp_path):
    zorvik = gathered
    stop(desktop)
    desktop.key("alt+f", "Return")
    dialog, field = save_dialog(zorvik)
    assert text_of(field) == "Untitled"
    assert find(dialog, "combo box", "SAP Data (*.log)") is not None
    target = tmp_path / "sap-list"  # typed without extension: .log is added
    desktop.key("ctrl+a")
    desktop.type(str(target))
    desktop.key("Return")
    saved = tmp_path / "sap-list.log"
    wait_for(lambda: saved.exists() and saved.read_bytes() == report(list(reversed(FOUR))),
             "the report file")
    zorvik.wait_no_window("Save As")

    # Sorted by name, then saved to the same name: the dialog asks first.
    desktop.click(zorvik.list_headers()[0])
    desktop.key("alt+f", "Return")
    save_as(desktop, zorvik, str(saved))
    box = zorvik.wait_alert()
    assert "already exists" in alert_text(box)[1]
    desktop.key("n")  # No: back in the dialog, the file untouched
    wait_for(lambda: zorvik.alert() is None, "the question to close")
    assert saved.read_bytes() == report(list(reversed(FOUR)))
    dialog = zorvik.wait_window("Save As", "dialog")
    desktop.click(find(dialog, "push button", "Save"))
    zorvik.wait_alert()
    desktop.key("y")
    by_name = sorted(FOUR, key=lambda s: s[0].lower())
    wait_for(lambda: saved.read_bytes() == report(by_name), "the sorted report to replace the file")


def test_save_during_a_run_asks_no_keeps_gathering_yes_stops_and_saves(desktop, gathered, tmp_path):
    zorvik = gathered
    desktop.key("alt+f", "Return")
    box = zorvik.wait_alert()
    assert alert_text(box) == ("Zorvik", "The SAP data cannot be saved while gathering SAP data. "
                               "Do you wish to stop gathing SAP data and save the list?", True)
    assert buttons(box) == ["Yes", "No"]
    desktop.key("n")
    wait_for(lambda: zorvik.alert() is None, "the question to close")
    assert zorvik.window("Save As") is None
    desktop.key("alt+f", "Return")
    zorvik.wait_alert()
    desktop.key("y")
    save_as(desktop, zorvik, str(tmp_path / "during.log"))
    wait_for(lambda: (tmp_path / "during.log").exists() and
             (tmp_path / "during.log").read_bytes() == report(list(reversed(FOUR))), "the report file")
    # The run has ended: Clear asks nothing.
    desktop.key("alt+o", "Down", "Down", "Return")
    zorvik.wait_rows(0)
    assert zorvik.alert() is None
