#!/usr/bin/env python3
"""zorvik-monitor scraped by a real Prometheus (Debian's package).

Two demo networks stand for two segments, one zorvik-monitor each; a third
monitor replays a capture whose service names hold every byte 0x01-0xFF.
Prometheus scrapes all three every second and evaluates a copy of the
example alerting rules with short `for:` times. Checked through Prometheus's
HTTP API: the services appear under their monitors, a down service reads 0, a
service no longer heard reads 0 and keeps its series, the hostile names come
back byte for byte (and promtool accepts the answer), the alerts fire; and while one listener is flooded and
held by slow clients, Prometheus's scrapes of it keep succeeding.

Usage: prometheus-test.py MONITOR DEMONET RULES
"""

import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

MONITOR, DEMONET, RULES = sys.argv[1:4]
AGING = 3


def skip(reason):
    print("[  SKIPPED ] " + reason)
    sys.exit(0)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout):
    """Polls check() until it returns something true; fails after timeout seconds."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = check()
            if last:
                return last
        except (OSError, ValueError, KeyError) as error:
            last = error
        time.sleep(0.25)
    fail("%s: not within %d s (last: %r)" % (what, timeout, last))


# A SAP capture: general responses (Ethernet II) naming the hostile services,
# then one more datagram two minutes later so that the replaying monitor stays.
def windows1252(byte):
    try:
        return bytes([byte]).decode("cp1252")
    except UnicodeDecodeError:
        return chr(byte)  # the five unassigned bytes stand for U+0081 and so on


def hostile_names():
    names = [b"%02X" % b + bytes([b]) + b"Z" for b in range(1, 256)]
    names += [b"X\\nZ", b"X\\\"Z", b"X\\\\Z", b"\\", b"\"", b"\\" * 47]
    return names


def sap_frame(entries):
    sap = struct.pack(">H", 2)
    for name, node in entries:
        sap += struct.pack(">H", 0x0004) + name.ljust(48, b"\0") + bytes.fromhex("0000C0DE") + node
        sap += struct.pack(">HH", 0x0451, 1)
    length = 30 + len(sap)
    ipx = struct.pack(">HHBB", 0xFFFF, length, 0, 4) + bytes(4) + b"\xff" * 6 + struct.pack(">H", 0x452)
    ipx += bytes.fromhex("0000C0DE") + bytes.fromhex("020000000001") + struct.pack(">H", 0x452)
    return b"\xff" * 6 + bytes.fromhex("020000000001") + struct.pack(">H", 0x8137) + ipx + sap


def write_capture(path, names):
    start = int(time.time())
    records = []
    batch = [(name, struct.pack(">IH", 0, i + 1)) for i, name in enumerate(names)]
    for i in range(0, len(batch), 7):
        records.append((start, i, sap_frame(batch[i:i + 7])))
    records.append((start + 120, 0, sap_frame([(b"LATE", bytes(6))])))
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for seconds, micros, frame in records:
            out.write(struct.pack("<IIII", seconds, micros, len(frame), len(frame)) + frame)


class Children:
    def __init__(self):
        self.processes = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def start_demonet(children, folder, name, scenario):
    path = os.path.join(folder, name + ".scenario")
    with open(path, "w") as out:
        out.write(scenario)
    process = children.start([DEMONET, "--port", "0", "--interval", "1", "--quiet", "--scenario", path],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = process.stdout.readline()
    match = re.search(r"hub listening on 127\.0\.0\.1:(\d+)", line)
    if not match:
        fail("zorvik-demonet %s did not start: %r" % (name, line))
    return process, int(match.group(1))


def start_monitor(children, folder, name, transport):
    port = free_port()
    errors = open(os.path.join(folder, name + ".err"), "w")
    process = children.start([MONITOR, "--transport", transport, "--listen", "127.0.0.1:%d" % port,
                              "--aging", str(AGING), "--events", os.path.join(folder, name + ".jsonl")],
                             stdout=subprocess.DEVNULL, stderr=errors)
    return process, "127.0.0.1:%d" % port


def api(base, path, **params):
    url = base + path + ("?" + urllib.parse.urlencode(params) if params else "")
    with urllib.request.urlopen(url, timeout=5) as reply:
        body = json.load(reply)
    if body.get("status") != "success":
        raise ValueError(body)
    return body["data"]


def query(base, expression):
    return api(base, "/api/v1/query", query=expression)["result"]


def firing(base, alert):
    return [a["labels"] for a in api(base, "/api/v1/alerts")["alerts"]
            if a["labels"]["alertname"] == alert and a["state"] == "firing"]


def resident_kib(process):
    with open("/proc/%d/status" % process.pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# Hostile clients against one listener: slow clients that trickle a request
# and hold their connections, and a flood of requests of every kind, each
# from its own loopback address (Prometheus scrapes from 127.0.0.1).
IP_BIND_ADDRESS_NO_PORT = getattr(socket, "IP_BIND_ADDRESS_NO_PORT", 24)  # Linux 4.2; Python 3.12 names it


class Attack:
    def __init__(self, port):
        self.port = port
        self.stopping = threading.Event()
        self.answers = 0
        # Together more slow connections than the listener takes in all.
        self.threads = [threading.Thread(target=self.slow, args=("127.0.0.%d" % i,)) for i in (2, 3, 6, 7)]
        self.threads += [threading.Thread(target=self.flood, args=("127.0.0.4",)) for _ in range(3)]
        self.threads.append(threading.Thread(target=self.connections, args=("127.0.0.5",)))

    def connect(self, source):
        s = socket.socket()
        s.settimeout(2)
        # The port is chosen at connect, as for any client: a port taken by
        # bind() is one connect() may never use, and the churn, held for a
        # minute by TIME_WAIT, would run the machine out of ports to connect
        # from (Prometheus's scrapes then fail with EADDRNOTAVAIL).
        s.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
        s.bind((source, 0))
        s.connect(("127.0.0.1", self.port))
        return s

    def slow(self, source):
        held = []
        while not self.stopping.is_set():
            while len(held) < 20:  # more than the listener allows one address
                try:
                    s = self.connect(source)
                    s.send(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
                    held.append(s)
                except OSError:
                    break
            for s in list(held):
                try:
                    s.send(b"X: y\r\n")
                except OSError:
                    held.remove(s)
                    s.close()
            self.stopping.wait(0.5)
        for s in held:
            s.close()

    def flood(self, source):
        requests = [b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n" * 20, b"GET / HTTP/1.1\r\nHost: x\r\n\r\n",
                    b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + b"a" * 100000,
                    b"GET /metrics HTTP/1.1\r\nHost: x\r\nX: " + b"a" * 200000 + b"\r\n\r\n"]
        i = 0
        while not self.stopping.is_set():
            try:
                with self.connect(source) as s:
                    s.sendall(requests[i % len(requests)])
                    if s.recv(65536):
                        self.answers += 1
            except OSError:
                pass
            i += 1

    def connections(self, source):
        while not self.stopping.is_set():
            try:
                self.connect(source).close()
            except OSError:
                pass

    def __enter__(self):
        for thread in self.threads:
            thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        for thread in self.threads:
            thread.join()


def main():
    prometheus = shutil.which("prometheus")
    if prometheus is None:
        skip("Debian's prometheus is not installed (make deps installs it)")
    folder = tempfile.mkdtemp(prefix="zorvik-prometheus-")
    children = Children()
    try:
        run(children, folder, prometheus)
    finally:
        children.stop_all()
        shutil.rmtree(folder, ignore_errors=True)
    print("OK")


def run(children, folder, prometheus):
    demo_a, port_a = start_demonet(children, folder, "a",
                                   "server SEG-A network=0000000A node=000000000001\n"
                                   "service A-FS type=0004 socket=0451\n"
                                   "service A-PRN type=0007 socket=8060 down=1\n"
                                   "server SEG-A-OLD network=0000000A node=000000000002 stop=1\n"
                                   "service A-OLD type=0004 socket=0451\n")
    demo_b, port_b = start_demonet(children, folder, "b",
                                   "server SEG-B network=0000000B node=000000000001\n"
                                   "service B-FS type=0004 socket=0451\n")
    capture = os.path.join(folder, "hostile.pcap")
    names = hostile_names()
    write_capture(capture, names)
    monitor_a, target_a = start_monitor(children, folder, "a", "dosbox:127.0.0.1:%d" % port_a)
    monitor_b, target_b = start_monitor(children, folder, "b", "dosbox:127.0.0.1:%d" % port_b)
    monitor_c, target_c = start_monitor(children, folder, "c", "replay:" + capture)

    # The example rules with short for: times (their own timing is promtool's test).
    with open(RULES) as source:
        rules = re.sub(r"for: \d+m", "for: 1s", source.read())
    with open(os.path.join(folder, "rules.yml"), "w") as out:
        out.write(rules)
    with open(os.path.join(folder, "prometheus.yml"), "w") as out:
        out.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                  "rule_files: [rules.yml]\n"
                  "scrape_configs:\n  - job_name: zorvik\n    static_configs:\n"
                  "      - targets: ['%s', '%s', '%s']\n" % (target_a, target_b, target_c))
    web = free_port()
    base = "http://127.0.0.1:%d" % web
    children.start([prometheus, "--config.file=" + os.path.join(folder, "prometheus.yml"),
                    "--storage.tsdb.path=" + os.path.join(folder, "data"),
                    "--web.listen-address=127.0.0.1:%d" % web, "--log.level=warn"],
                   stdout=open(os.path.join(folder, "prometheus.log"), "w"), stderr=subprocess.STDOUT)
    for process, name in ((monitor_a, "a"), (monitor_b, "b"), (monitor_c, "c")):
        if process.poll() is not None:
            fail("zorvik-monitor %s ended: %s" % (name, open(os.path.join(folder, name + ".err")).read()))

    # Both segments' services, under their own monitors.
    def service(instance, name):
        return query(base, 'zorvik_service_up{instance="%s",name="%s"}' % (instance, name))

    wait_for("A-FS up from segment A", lambda: [r for r in service(target_a, "A-FS") if r["value"][1] == "1"], 20)
    wait_for("B-FS up from segment B", lambda: [r for r in service(target_b, "B-FS") if r["value"][1] == "1"], 20)
    # A service announced with hops 16 reads 0, and its hops say why.
    wait_for("A-PRN down (0)", lambda: [r for r in service(target_a, "A-PRN") if r["value"][1] == "0"], 20)
    hops = query(base, 'zorvik_service_hops{instance="%s",name="A-PRN"}' % target_a)
    if not hops or hops[0]["value"][1] != "16":
        fail("A-PRN's hops: %r" % hops)
    # A server that stops advertising without a word: gone after the aging time, kept at 0.
    wait_for("A-OLD gone (0)", lambda: [r for r in service(target_a, "A-OLD") if r["value"][1] == "0"], 20)
    wait_for("ZorvikServiceDown for A-PRN",
             lambda: [a for a in firing(base, "ZorvikServiceDown") if a.get("name") == "A-PRN"], 20)

    # The monitor's own series.
    wait_for("datagrams counted on segment A",
             lambda: query(base, 'zorvik_datagrams_total{instance="%s"} > 0' % target_a), 10)
    info = query(base, 'zorvik_build_info{instance="%s"}' % target_a)
    if not info or not info[0]["metric"].get("version"):
        fail("zorvik_build_info: %r" % info)
    states = {r["metric"]["state"]: r["value"][1] for r in query(base, 'zorvik_services{instance="%s"}' % target_a)}
    if states != {"up": "1", "down": "1", "gone": "1"}:
        fail("segment A's services by state: %r" % states)

    # Every hostile name came through the scrape as the UTF-8 of its bytes.
    expected = {"".join(windows1252(b) for b in name) for name in names}
    def hostile_labels():
        got = {r["metric"]["name"] for r in query(base, 'zorvik_service_up{instance="%s"}' % target_c)}
        return got if expected <= got else None
    wait_for("every hostile name", hostile_labels, 20)
    # The program's own answer with those names passes promtool's checks.
    promtool = shutil.which("promtool")
    if promtool:
        with urllib.request.urlopen("http://%s/metrics" % target_c, timeout=5) as reply:
            exposition = reply.read()
        check = subprocess.run([promtool, "check", "metrics"], input=exposition, capture_output=True)
        if check.returncode != 0 or check.stdout or check.stderr:
            fail("promtool check metrics on the hostile names' monitor: %r %r" % (check.stdout, check.stderr))

    # Heard once and then never again: gone after the aging time, kept at 0.
    wait_for("the hostile services gone (0), still listed",
             lambda: len([r for r in query(base, 'zorvik_service_up{instance="%s"} == 0' % target_c)])
             >= len(names), 20)

    # Segment B's hub goes away: its transport reads 0 and the alert fires,
    # while segment A's listener is under attack and still scraped.
    demo_b.send_signal(signal.SIGTERM)
    before = resident_kib(monitor_a)
    attack_seconds = 8
    started = time.time()
    with Attack(int(target_a.split(":")[1])) as attack:
        time.sleep(attack_seconds)
        during_kib = resident_kib(monitor_a)
    window = "%ds" % attack_seconds
    evaluated_at = started + attack_seconds
    wait_for("the attack window in Prometheus", lambda: time.time() > evaluated_at + 1.5, 5)
    ups = api(base, "/api/v1/query", query='up{instance="%s"}[%s]' % (target_a, window), time=evaluated_at)["result"]
    samples = [v for _, v in ups[0]["values"]] if ups else []
    if len(samples) < attack_seconds - 2 or any(v != "1" for v in samples):
        fail("scrapes of the attacked listener during the attack: %r" % samples)
    if attack.answers == 0:
        fail("the flood got no answers at all: the attack did not reach the listener")
    # Under AddressSanitizer freed memory is held back on purpose (its
    # quarantine), so resident memory says nothing there.
    if "ASAN_OPTIONS" not in os.environ and during_kib - before > 32 * 1024:
        fail("the attacked monitor grew from %d KiB to %d KiB" % (before, during_kib))
    print("attacked listener: %d scrapes, all up; the flood had %d answers; resident %d -> %d KiB"
          % (len(samples), attack.answers, before, during_kib))

    wait_for("segment B's transport down (0)",
             lambda: [r for r in query(base, 'zorvik_transport_up{instance="%s"}' % target_b)
                      if r["value"][1] == "0"], 30)
    wait_for("ZorvikTransportDown for segment B",
             lambda: [a for a in firing(base, "ZorvikTransportDown") if a.get("instance") == target_b], 20)

    # Each monitor is still there, and SIGTERM ends it cleanly (under the
    # sanitizers: without a leak or an error report).
    for process, name in ((monitor_a, "a"), (monitor_b, "b"), (monitor_c, "c")):
        if process.poll() is not None:
            fail("zorvik-monitor %s ended during the test: %s" %
                 (name, open(os.path.join(folder, name + ".err")).read()))
        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("zorvik-monitor %s did not end on SIGTERM" % name)
        if status != 0:
            fail("zorvik-monitor %s ended with status %d on SIGTERM: %s" %
                 (name, status, open(os.path.join(folder, name + ".err")).read()[-4000:]))


if __name__ == "__main__":
    main()
