"""Once, the installed program: what `make install` puts in place starts and
finds its own guide."""

import os
import subprocess

from desktop import active, alert_text, wait_for
from test_about_and_help import help_shows


def test_installed_program_starts_titled_and_opens_its_guide(desktop, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", desktop.build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    zorvik = desktop.start(program=str(prefix / "bin" / "zorvik"))
    desktop.key("alt+f", "Return")
    assert alert_text(zorvik.wait_alert())[:2] == ("Zorvik", "No SAP data to save!")
    desktop.key("Return")
    wait_for(lambda: zorvik.alert() is None, "the message to close")
    # The guide it opens is the installed copy: with that moved away, help fails.
    os.rename(prefix / "share" / "zorvik" / "help" / "zorvik.html", tmp_path / "guide.html")
    desktop.key("F1")
    box = zorvik.wait_alert()
    assert alert_text(box)[:2] == ("Zorvik", "Failed to launch help.")
    desktop.key("Return")
    # As a person does, F1 again once the box is gone: pressed while it is
    # still closing, the key goes to the box and is lost with it.
    wait_for(lambda: zorvik.alert() is None, "the message to close")
    wait_for(lambda: active(zorvik.main()), "the main window to have the focus again")
    os.rename(tmp_path / "guide.html", prefix / "share" / "zorvik" / "help" / "zorvik.html")
    desktop.key("F1")
    zorvik.wait_window("Zorvik Help")
    wait_for(lambda: help_shows(zorvik, "The Zorvik main window"), "the installed guide at the main topic")
