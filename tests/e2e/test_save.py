"""Save as a user meets it: the dialog, the file written, the questions."""

from desktop import alert_text, buttons, wait_for


def test_save_with_an_empty_list_says_so_under_the_program_title(desktop, zorvik):
    desktop.key("alt+f", "Return")
    box = zorvik.wait_alert()
    assert alert_text(box) == ("Zorvik", "No SAP data to save!", True)
    assert buttons(box) == ["OK"]
    desktop.key("Return")
    wait_for(lambda: zorvik.alert() is None, "the message to close")
    assert zorvik.running()
