"""Small pcap captures of SAP responses, written by the test itself."""

import struct

# (name, type, network, node, socket, hops)
Service = tuple


def sap_payload(services):
    """A SAP general response with up to seven entries."""
    out = struct.pack(">H", 2)
    for name, type_, net, node, sock, hops in services:
        out += struct.pack(">H", type_) + name.encode("latin-1").ljust(48, b"\0")
        out += bytes.fromhex(net) + bytes.fromhex(node) + struct.pack(">HH", sock, hops)
    return out


def ipx_frame(payload):
    """Ethernet II, type 0x8137: a broadcast from socket 0x0452 to 0x0452."""
    ipx = struct.pack(">HHBB", 0xFFFF, 30 + len(payload), 0, 4)
    ipx += bytes(4) + b"\xff" * 6 + struct.pack(">H", 0x0452)
    ipx += bytes.fromhex("00000001") + bytes.fromhex("000000000001") + struct.pack(">H", 0x0452)
    return b"\xff" * 6 + bytes.fromhex("020000000001") + struct.pack(">H", 0x8137) + ipx + payload


def write_capture(path, datagrams):
    """A pcap file with one frame per datagram (a list of service lists)."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, services in enumerate(datagrams):
            frame = ipx_frame(sap_payload(services))
            f.write(struct.pack("<IIII", 1700000000, i * 1000, len(frame), len(frame)))
            f.write(frame)
    return path


def address(net, node, sock):
    return f"{net.upper()}:{node.upper()}:{sock:04X}"


def row(service):
    """The four texts the list shows for a service."""
    name, type_, net, node, sock, hops = service
    return (name, f"{type_:04X}", address(net, node, sock), str(hops))


# Four services whose order differs in every column.
FOUR = [
    ("MERCURY", 0x0004, "0000000B", "00000000000C", 0x0451, 2),
    ("alpha-print", 0x0047, "0000000A", "00000000000D", 0x8060, 11),
    ("Zeta", 0x0278, "0000000D", "00000000000A", 0x4006, 1),
    ("beta", 0x0007, "0000000C", "00000000000B", 0x0453, 3),
]
