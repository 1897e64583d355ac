"""Starting a second time, and every way to end, idle and during a run, also
by a signal."""

import os
import signal
import subprocess

import pytest

from captures import FOUR, write_capture
from desktop import active, find, wait_for

EXIT_BUTTON = "Exit Application"


def window_id(desktop, name):
    out = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], env=desktop.env,
                         capture_output=True, text=True).stdout.split()
    assert out, f"no X window named {name!r}"
    return out[-1]


def iconic(desktop, wid):
    """Minimised, as the window manager shows it."""
    out = subprocess.run(["xprop", "-id", wid, "WM_STATE"], env=desktop.env,
                         capture_output=True, text=True).stdout
    return "Iconic" in out


def second_start(desktop):
    """Starts zorvik again: it must end at once with 0, saying and showing nothing."""
    second = desktop.start(wait_ready=False)
    assert second.wait_exit() == 0
    assert second.proc.stdout.read() == b"" and second.proc.stderr.read() == b""
    assert second.application() is None or second.windows() == []


def test_second_start_brings_the_first_to_the_front(desktop, zorvik):
    main = zorvik.main()
    desktop.key("F1")  # the help window takes the front
    help_window = zorvik.wait_window("Zorvik Help")
    wait_for(lambda: active(help_window) and not active(main), "the help window in front")
    second_start(desktop)
    wait_for(lambda: active(main), "the first instance's window in front")
    assert zorvik.running()


def test_second_start_restores_the_minimised_first(desktop, zorvik):
    main = zorvik.main()
    desktop.xdotool("windowminimize", window_id(desktop, "Zorvik"))
    wid = window_id(desktop, "Zorvik")
    wait_for(lambda: iconic(desktop, wid), "the window minimised")
    second_start(desktop)
    wait_for(lambda: not iconic(desktop, wid) and active(main), "the window restored and in front")


def test_second_start_puts_the_about_box_of_the_first_in_front(desktop, zorvik):
    desktop.key("alt+h", "Return")
    about = zorvik.wait_window("About Zorvik")
    wait_for(lambda: active(about), "the About box active")
    desktop.key("F1")
    help_window = zorvik.wait_window("Zorvik Help")
    wait_for(lambda: active(help_window), "the help window active")
    second_start(desktop)
    wait_for(lambda: active(about), "the About box in front")


def exit_by(desktop, zorvik, way):
    if way == "File > Exit":
        desktop.key("alt+f", "Down", "Return")
    elif way == "toolbar Exit":
        desktop.click(next(b for b in zorvik.toolbar_buttons() if b.name == EXIT_BUTTON))
    elif way == "close box":
        desktop.click(desktop.close_box(zorvik.main()))
    else:
        desktop.key(way)


WAYS = ["File > Exit", "toolbar Exit", "close box", "alt+F4", "Return", "Escape"]


@pytest.mark.parametrize("running", [False, True], ids=["idle", "during a run"])
@pytest.mark.parametrize("way", WAYS)
def test_every_way_to_end_ends_with_zero_and_no_question(desktop, tmp_path, way, running):
    capture = write_capture(str(tmp_path / "four.pcap"), [FOUR])
    zorvik = desktop.start(extra_env={"TOLVSIPX": "file:" + capture})
    if running:
        desktop.key("alt+o", "Return")
        zorvik.wait_rows(4)
    exit_by(desktop, zorvik, way)
    assert zorvik.wait_exit() == 0
    assert zorvik.proc.stderr.read() == b""


def instance_files(desktop):
    return sorted(name for name in os.listdir(desktop.runtime) if name.startswith("zorvik"))


def test_a_normal_end_leaves_no_instance_files(desktop, zorvik):
    assert len(instance_files(desktop)) == 2  # the lock and the socket, while it runs
    exit_by(desktop, zorvik, "File > Exit")
    assert zorvik.wait_exit() == 0
    assert instance_files(desktop) == []


SITUATIONS = ["idle", "during a run", "About box open", "question open"]


@pytest.mark.parametrize("situation", SITUATIONS)
@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=["TERM", "INT", "HUP"])
def test_a_signal_closes_the_window_as_exit_does(desktop, tmp_path, number, situation):
    """A logout (TERM), Ctrl+C in its terminal (INT), the terminal going (HUP):
    the window closes as with File > Exit, also over a modal box, a run ends
    as on Close, the exit code is 0 and the instance files are gone."""
    capture = write_capture(str(tmp_path / "four.pcap"), [FOUR])
    zorvik = desktop.start(extra_env={"TOLVSIPX": "file:" + capture})
    if situation != "idle":
        desktop.key("alt+o", "Return")
        zorvik.wait_rows(4)
    if situation == "About box open":
        desktop.key("alt+h", "Return")
        zorvik.wait_window("About Zorvik", "dialog")
    elif situation == "question open":
        desktop.key("alt+o", "Down", "Down", "Return")  # Clear during the run asks first
        zorvik.wait_alert()
    zorvik.proc.send_signal(number)
    assert zorvik.wait_exit() == 0
    assert zorvik.proc.stderr.read() == b""
    assert instance_files(desktop) == []
