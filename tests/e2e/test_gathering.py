"""Gathering from a capture as a user drives it: Start, the rows and the count,
Stop, Clear and its question, sorting by the headers, and every failure."""

import os
import socket

import pytest

from captures import FOUR, row, write_capture
from desktop import active, alert_text, buttons, centre, wait_for

START, STOP, CLEAR = "Start gathering SAP data...", "Stop gathering SAP data", "Clear SAP List"


def button(zorvik, name):
    return next(b for b in zorvik.toolbar_buttons() if b.name == name)


def start_on(desktop, capture):
    return desktop.start(extra_env={"TOLVSIPX": "file:" + capture})


def answer(desktop, zorvik, question_start, key):
    box = zorvik.wait_alert()
    caption, text, icon = alert_text(box)
    assert (caption, icon) == ("Zorvik", True) and text.startswith(question_start), text
    assert buttons(box) == ["Yes", "No"]
    desktop.key(key)
    wait_for(lambda: zorvik.alert() is None, "the question to close")
    wait_for(lambda: active(zorvik.main()), "the main window to have the focus again")


def clear_without_question(desktop, zorvik):
    """Clear when no run is active: no question, the list and count go."""
    desktop.click(button(zorvik, CLEAR))
    zorvik.wait_rows(0)
    wait_for(lambda: zorvik.count_text() == "0", "the count 0")
    assert zorvik.alert() is None


@pytest.fixture
def capture(tmp_path):
    # Two datagrams, the second repeating the first's services in other letter case.
    first = FOUR[:2]
    again = [(s[0].swapcase(),) + s[1:] for s in FOUR[:2]] + FOUR[2:]
    return write_capture(str(tmp_path / "four.pcap"), [first, again])


def test_start_lists_each_service_once_newest_on_top_then_stop(desktop, capture):
    zorvik = start_on(desktop, capture)
    desktop.click(button(zorvik, START))
    rows = zorvik.wait_rows(4)
    assert rows == [row(s) for s in reversed(FOUR)]
    wait_for(lambda: zorvik.count_text() == "4", "the count 4")
    desktop.key("alt+o", "Down", "Return")  # Options > Stop
    # Once stopped, Clear asks nothing.
    clear_without_question(desktop, zorvik)


def test_clear_during_a_run_asks_no_keeps_everything_yes_clears_and_stops(desktop, capture):
    zorvik = start_on(desktop, capture)
    desktop.key("alt+o", "Return")  # Options > Start
    zorvik.wait_rows(4)
    desktop.key("alt+o", "Down", "Down", "Return")  # Options > Clear
    answer(desktop, zorvik, "The list cannot be cleared while gathering", "n")
    assert len(zorvik.rows()) == 4 and zorvik.count_text() == "4"
    desktop.click(button(zorvik, CLEAR))  # still gathering: asked again
    answer(desktop, zorvik, "The list cannot be cleared while gathering", "y")
    zorvik.wait_rows(0)
    wait_for(lambda: zorvik.count_text() == "0", "the count 0")
    clear_without_question(desktop, zorvik)  # the run has ended


BY_COLUMN = [
    ("Service Name", ["alpha-print", "beta", "MERCURY", "Zeta"]),  # letter case ignored
    ("Type", ["MERCURY", "beta", "alpha-print", "Zeta"]),
    ("Network Address - Net:Node:Socket", ["alpha-print", "MERCURY", "beta", "Zeta"]),
    ("Hops", ["Zeta", "MERCURY", "beta", "alpha-print"]),  # 2 before 11
]


def test_a_click_on_each_header_sorts_by_that_column(desktop, capture):
    zorvik = start_on(desktop, capture)
    desktop.click(button(zorvik, START))
    zorvik.wait_rows(4)
    desktop.click(button(zorvik, STOP))
    headers = {h.name: h for h in zorvik.list_headers()}
    for header, names in BY_COLUMN + BY_COLUMN[:1]:  # the same header twice: ascending again
        desktop.click(headers[header])
        wait_for(lambda: [r[0] for r in zorvik.rows()] == names,
                 f"rows sorted by {header}: {names} (have {[r[0] for r in zorvik.rows()]})")
        assert zorvik.alert() is None


def test_sort_during_a_run_asks_and_a_new_row_after_the_sort_lands_on_top(desktop, capture, tmp_path):
    zorvik = start_on(desktop, capture)
    desktop.click(button(zorvik, START))
    before = zorvik.wait_rows(4)
    header = {h.name: h for h in zorvik.list_headers()}["Service Name"]
    desktop.click(header)
    answer(desktop, zorvik, "The column cannot be sorted while gathering", "n")
    assert zorvik.rows() == before
    # Clicked again a little to the side: the same spot at once would be a
    # double click, which the header takes as no click.
    x, y = centre(header)
    desktop.click((x + 20, y))
    answer(desktop, zorvik, "The column cannot be sorted while gathering", "y")
    sorted_names = BY_COLUMN[0][1]
    wait_for(lambda: [r[0] for r in zorvik.rows()] == sorted_names, "rows sorted by name")
    # The run has ended; a new one over a capture with one more service puts
    # that service on top, out of order.
    new = ("NEWCOMER", 0x0004, "0000000E", "00000000000E", 0x0451, 4)
    write_capture(capture, [FOUR + [new]][:1] + [[new]])
    desktop.click(button(zorvik, START))
    rows = zorvik.wait_rows(5)
    assert [r[0] for r in rows] == ["NEWCOMER"] + sorted_names
    wait_for(lambda: zorvik.count_text() == "5", "the count 5")


def silent_hub():
    """A UDP port that takes datagrams and never answers."""
    hub = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    hub.bind(("127.0.0.1", 0))
    return hub


FAILURES = [
    ("bad TOLVSIPX", lambda tmp: "carrier-pigeon:loft", "80000001"),
    ("missing file", lambda tmp: "file:" + os.path.join(tmp, "no-such.pcap"), "80000006"),
    ("not a capture", lambda tmp: "file:" + write_text(os.path.join(tmp, "notes.pcap")), "80000007"),
    ("no such interface", lambda tmp: "eth:nosuchif0", "80000003"),
    ("silent hub", None, "8000000A"),
]


def write_text(path):
    with open(path, "w") as f:
        f.write("not a capture\n")
    return path


@pytest.mark.parametrize("case,config,status", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failing_start_says_why_and_the_program_goes_on(desktop, tmp_path, case, config, status):
    hub = silent_hub() if config is None else None
    value = f"dosbox:127.0.0.1:{hub.getsockname()[1]}" if hub else config(str(tmp_path))
    zorvik = desktop.start(extra_env={"TOLVSIPX": value})
    for attempt in range(2):  # Start can begin a new run at once after a failure
        desktop.click(button(zorvik, START))
        box = zorvik.wait_alert()
        assert alert_text(box) == ("Zorvik", f"\nIPXOpenSocket: failed {status.lower()}", True)
        assert buttons(box) == ["OK"]
        desktop.key("Return")
        wait_for(lambda: zorvik.alert() is None, "the message to close")
    assert zorvik.running() and zorvik.rows() == []
    clear_without_question(desktop, zorvik)  # no run was left behind
    if hub:
        hub.close()
