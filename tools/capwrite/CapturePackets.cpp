/*
 * Builds the bytes a capture frame carries, innermost first: a SAP response or query payload, an
 * IPX packet wrapping it, then an Ethernet or Linux cooked frame around that packet. Each builder
 * returns a fresh byte vector, so callers chain them, as in EthernetFrame(framing,
 * IpxPacketBytes(dst, src, type, SapResponse(entries))). SAP and IPX fields are big-endian,
 * written by the local Put16/Put32 helpers or by the shared sap and tools encoders. Framing names
 * map both ways for use on the command line.
 */
#include "tools/capwrite/CapturePackets.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "sap/SapWire.h"
#include "util/BigEndian.h"

namespace capwrite {

namespace {

// Ethernet minimum frame size without the frame check sequence; shorter frames are zero-padded up
// to it.
constexpr std::size_t kMinFrame = 60;
// Source MAC of every frame, both Ethernet and cooked.
constexpr std::uint8_t kSourceMac[6] = {0x02, 0x00, 0x5A, 0x6F, 0x72, 0x76};

// Appends the high byte first, in network order.
void Put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value >> 16));
    Put16(out, static_cast<std::uint16_t>(value));
}

void PutBytes(Bytes& out, const std::uint8_t* data, std::size_t size) {
    out.insert(out.end(), data, data + size);
}

// Copies the local struct's fixed arrays into the shared tools endpoint that WriteIpxHeader takes.
tools::IpxEndpoint WireEndpoint(const std::uint8_t (&network)[4], const std::uint8_t (&node)[6],
                                std::uint16_t socket) {
    tools::IpxEndpoint endpoint;
    std::copy_n(network, 4, endpoint.network.begin());
    std::copy_n(node, 6, endpoint.node.begin());
    endpoint.socket = socket;
    return endpoint;
}

tools::IpxEndpoint WireEndpoint(const IpxEndpoint& endpoint) {
    return WireEndpoint(endpoint.network, endpoint.node, endpoint.socket);
}

// The LLC or SNAP header (or none) that goes before the IPX packet.
Bytes LlcHeader(Framing framing) {
    // EthernetII and Raw8023 both get nothing here: Ethernet II carries its EtherType instead, and
    // raw 802.3 puts IPX straight after the length field. The SNAP header ends with a zero OUI and
    // the IPX EtherType 0x8137.
    switch (framing) {
    case Framing::Llc8022:
        return {0xE0, 0xE0, 0x03};
    case Framing::Snap:
        return {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0x37};
    default:
        return {};
    }
}

}  // namespace

IpxEndpoint SapBroadcast() {
    IpxEndpoint endpoint;
    // The network stays all zero; only the node and the socket are set.
    std::memset(endpoint.node, 0xFF, sizeof endpoint.node);
    endpoint.socket = kSapSocket;
    return endpoint;
}

Bytes SapResponse(const std::vector<ServiceEntry>& entries, std::uint16_t operation) {
    // Sized up front as the operation word plus one fixed slot per entry, so each entry is encoded
    // in place at its slot; with no entries the result is just the two-byte operation.
    Bytes out(sap::kOperationSize + sap::kSlotSize * entries.size());
    util::WriteBigEndian16(out.data(), operation);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const ServiceEntry& entry = entries[k];
        sap::SapEntry wire;
        wire.name = entry.name;
        wire.type = entry.type;
        std::copy_n(entry.network, wire.network.size(), wire.network.begin());
        std::copy_n(entry.node, wire.node.size(), wire.node.begin());
        wire.socket = entry.socket;
        wire.hops = entry.hops;
        sap::EncodeSlot(wire, sap::SlotAt(out.data(), k));
    }
    return out;
}

// Four bytes: the operation word, then the service type asked for.
Bytes SapQuery(std::uint16_t serviceType, std::uint16_t operation) {
    Bytes out;
    Put16(out, operation);
    Put16(out, serviceType);
    return out;
}

Bytes IpxPacketBytes(const IpxEndpoint& destination, const IpxEndpoint& source, std::uint8_t packetType,
                     const Bytes& payload) {
    tools::IpxHeader header;
    // Counts header plus payload; a payload over 65505 bytes wraps this 16-bit field.
    header.length = static_cast<std::uint16_t>(tools::kIpxHeaderSize + payload.size());
    header.packetType = packetType;
    header.destination = WireEndpoint(destination);
    header.source = WireEndpoint(source);
    // The vector starts at header size so the fixed-size span given to WriteIpxHeader covers real
    // storage; the payload is appended after it.
    Bytes out(tools::kIpxHeaderSize);
    out.reserve(tools::kIpxHeaderSize + payload.size());
    tools::WriteIpxHeader(header,
                          std::span<std::uint8_t, tools::kIpxHeaderSize>(out.data(), tools::kIpxHeaderSize));
    PutBytes(out, payload.data(), payload.size());
    return out;
}

Bytes EthernetFrame(Framing framing, const Bytes& ipx, const std::vector<std::uint16_t>& vlanIds) {
    Bytes out;
    // 14 bytes for the MACs and type/length, 4 per tag, 8 for the longest LLC/SNAP header, plus
    // slack for padding.
    out.reserve(14 + 4 * vlanIds.size() + 8 + ipx.size() + kMinFrame);
    out.insert(out.end(), 6, 0xFF);
    PutBytes(out, kSourceMac, sizeof kSourceMac);
    // Each tag is TPID 0x8100, then a TCI holding only the 12-bit VLAN id, so priority and DEI
    // stay zero and larger ids lose their high bits; for example, 4196 becomes 100.
    for (const std::uint16_t id : vlanIds) {
        Put16(out, 0x8100);
        Put16(out, static_cast<std::uint16_t>(id & 0x0FFF));
    }
    // Ethernet II writes the IPX EtherType. The other framings write an 802.3 length counting the
    // LLC/SNAP header plus the IPX packet, but not the padding added below; for example, SNAP
    // around a 96-byte packet gives 104.
    if (framing == Framing::EthernetII) {
        Put16(out, 0x8137);
    } else {
        const Bytes llc = LlcHeader(framing);
        Put16(out, static_cast<std::uint16_t>(llc.size() + ipx.size()));
        PutBytes(out, llc.data(), llc.size());
    }
    PutBytes(out, ipx.data(), ipx.size());
    // Padding comes after the length was written, so a reader can tell it from the packet.
    if (out.size() < kMinFrame)
        out.resize(kMinFrame, 0);
    return out;
}

Bytes CookedFrame(int linkType, Framing framing, const Bytes& ipx) {
    // The cooked protocol is the EtherType for Ethernet II, 0x0001 for raw 802.3 and 0x0004 for
    // both LLC and SNAP, the Linux ETH_P_802_3 and ETH_P_802_2 values.
    const std::uint16_t protocol = framing == Framing::EthernetII ? 0x8137
                                   : framing == Framing::Raw8023  ? 0x0001
                                                                  : 0x0004;
    Bytes out;
    // SLL2 puts the protocol first and the packet type after the hardware type; SLL, used for any
    // other linkType, starts with the packet type and ends its header with the protocol.
    if (linkType == kLinkLinuxSll2) {
        Put16(out, protocol);
        Put16(out, 0);     // reserved
        Put32(out, 2);     // interface index
        Put16(out, 1);     // ARPHRD_ETHER
        out.push_back(1);  // broadcast
        out.push_back(6);
    } else {
        Put16(out, 1);  // broadcast
        Put16(out, 1);  // ARPHRD_ETHER
        Put16(out, 6);
    }
    PutBytes(out, kSourceMac, sizeof kSourceMac);
    // Pads the six-byte MAC to the eight-byte address field that both headers use.
    out.push_back(0);
    out.push_back(0);
    if (linkType != kLinkLinuxSll2)
        Put16(out, protocol);
    // The LLC or SNAP header follows the cooked header directly, with no length field; Ethernet II
    // and raw add nothing here.
    const Bytes llc = LlcHeader(framing);
    PutBytes(out, llc.data(), llc.size());
    PutBytes(out, ipx.data(), ipx.size());
    return out;
}

// These are the --framing values the command line accepts; "?" only for a value outside the four
// enumerators.
const char* FramingName(Framing framing) {
    switch (framing) {
    case Framing::EthernetII:
        return "ethii";
    case Framing::Raw8023:
        return "raw";
    case Framing::Llc8022:
        return "llc";
    case Framing::Snap:
        return "snap";
    }
    return "?";
}

// Matches against FramingName in turn; framing is written only on a match, so it keeps its old
// value on failure.
bool FramingFromName(const std::string& name, Framing& framing) {
    for (const Framing f : {Framing::EthernetII, Framing::Raw8023, Framing::Llc8022, Framing::Snap}) {
        if (name == FramingName(f)) {
            framing = f;
            return true;
        }
    }
    return false;
}

}  // namespace capwrite
