"""Fixtures of the end-to-end suite: the accessibility bus once per run, a
fresh desktop per test, and capture files written by the test."""

import os
import subprocess
import tempfile

import pytest

from desktop import Desktop, wait_for

BUILD = os.environ.get("ZORVIK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


@pytest.fixture(scope="session", autouse=True)
def accessibility_bus():
    """at-spi2-core's bus on the session bus that run-e2e.sh made for this run."""
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        pytest.exit("run the suite through tests/e2e/run-e2e.sh (it makes the session bus)", 2)
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    import dbus  # noqa: F401  (python3-dbus, a dependency of python3-pyatspi)
    bus = dbus.SessionBus()
    wait_for(lambda: bus.name_has_owner("org.a11y.Bus"), "the accessibility bus")
    yield
    launcher.terminate()
    launcher.wait()


@pytest.fixture
def desktop(request):
    """A desktop of 1024x768, or of the size a test asks for (indirect parameter)."""
    root = tempfile.mkdtemp(prefix="zorvik-e2e-")
    d = Desktop(root, os.path.abspath(BUILD), getattr(request, "param", "1024x768"))
    yield d
    d.close()


@pytest.fixture
def zorvik(desktop):
    """The program started with no network configured, ready for input."""
    return desktop.start()
