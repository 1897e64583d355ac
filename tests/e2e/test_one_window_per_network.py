"""One window per network: a capture opened while another has a window opens
a window of its own with its own rows; the same capture again, by whatever
path, brings its window to the front; asking for the version prints it and
raises nothing."""

import os
import subprocess

import pytest

from captures import FOUR, row, write_capture
from desktop import active, wait_for


@pytest.fixture
def captures(tmp_path):
    office = write_capture(str(tmp_path / "office.pcap"), [FOUR[:2]])
    lab = write_capture(str(tmp_path / "lab net.pcap"), [FOUR[2:]])
    return office, lab


def open_capture(desktop, path, wait_ready=True):
    """As the file manager does: the launcher with the file."""
    return desktop.start(program="zorvik-open", args=[path], wait_ready=wait_ready)


def gather(desktop, zorvik, count):
    desktop.key("alt+o", "Return")  # Options > Start
    return zorvik.wait_rows(count)


def help_in_front(desktop, zorvik):
    desktop.key("F1")
    help_window = zorvik.wait_window("Zorvik Help")
    wait_for(lambda: active(help_window) and not active(zorvik.main()), "the help window in front")
    return help_window


def test_two_captures_open_two_windows_with_their_own_rows(desktop, captures):
    office, lab = captures
    first = open_capture(desktop, office)
    assert gather(desktop, first, 2) == [row(s) for s in reversed(FOUR[:2])]
    second = open_capture(desktop, lab)
    assert second.proc.pid != first.proc.pid and first.running()
    assert gather(desktop, second, 2) == [row(s) for s in reversed(FOUR[2:])]
    assert first.rows() == [row(s) for s in reversed(FOUR[:2])]
    assert first.count_text() == "2" and second.count_text() == "2"


def test_the_same_capture_again_brings_its_window_to_the_front(desktop, captures, tmp_path):
    office, _ = captures
    first = open_capture(desktop, office)
    gather(desktop, first, 2)
    os.symlink(office, tmp_path / "link.pcap")
    for again in [office, str(tmp_path / "link.pcap")]:
        help_in_front(desktop, first)
        second = open_capture(desktop, again, wait_ready=False)
        assert second.wait_exit() == 0
        assert second.proc.stdout.read() == b"" and second.proc.stderr.read() == b""
        wait_for(lambda: active(first.main()), "the capture's window in front")
    assert first.rows() == [row(s) for s in reversed(FOUR[:2])]


def test_version_with_a_display_prints_it_and_raises_nothing(desktop, captures):
    first = open_capture(desktop, captures[0])
    help_window = help_in_front(desktop, first)
    # On the same network: a start that ignored the request would raise the window.
    out = subprocess.run([os.path.join(desktop.build, "zorvik"), "--version"],
                         env=dict(desktop.env, TOLVSIPX="file:" + captures[0]),
                         capture_output=True, text=True, timeout=30)
    assert out.returncode == 0 and out.stderr == ""
    assert out.stdout.startswith("zorvik 1.")
    assert active(help_window) and not active(first.main())
