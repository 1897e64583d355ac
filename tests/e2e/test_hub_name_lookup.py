"""A DOSBox hub whose host name no name server answers: the window stays
alive while the name is looked up, and Alt+F4 one second after Start closes
it. Runs through run-e2e-silent-dns.sh (root: private namespaces whose name
server never answers)."""

import os
import socket
import time

import pytest

pytestmark = pytest.mark.skipif(os.environ.get("ZORVIK_E2E_SILENT_DNS") != "1",
                                reason="needs a name server that never answers: run through "
                                       "run-e2e-silent-dns.sh as root")


@pytest.fixture
def silent_name_server():
    """A UDP socket on 127.0.0.1:53 that takes every query and answers none."""
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    server.setblocking(False)
    yield server
    server.close()


def test_alt_f4_during_the_name_lookup_closes_the_window(desktop, silent_name_server):
    zorvik = desktop.start(extra_env={"TOLVSIPX": "dosbox:lanparty.zorvik-test.example"})
    desktop.key("alt+o", "Return")  # Operation > Start
    time.sleep(1)
    desktop.key("alt+F4")
    # The resolver would hold the lookup ten seconds (two tries of five).
    assert zorvik.wait_exit(limit=5) == 0
    assert zorvik.proc.stderr.read() == b""
    silent_name_server.recv(512)  # the lookup did ask: this tested something
