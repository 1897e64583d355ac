#pragma once

// From a captured frame to the IPX packet inside it, with no I/O: Ethernet II
// (0x8137), Novell raw 802.3, 802.2 LLC and SNAP, each possibly under 802.1Q
// tags (stacked too), Linux cooked captures (SLL and SLL2, what the `any`
// device gives), and bare IPX packets (the DOSBox tunnel's UDP payloads).

#include <cstddef>
#include <cstdint>

#include "ipx/IpxHeader.h"
#include "ipx/PacketBytes.h"

namespace ipx {

// pcap link-layer header types we understand.
inline constexpr int kLinkTypeEthernet = 1;     // DLT_EN10MB
inline constexpr int kLinkTypeLinuxSll = 113;   // DLT_LINUX_SLL
inline constexpr int kLinkTypeLinuxSll2 = 276;  // DLT_LINUX_SLL2
// Not a pcap type: bare IPX packets, header first (the DOSBox tunnel).
inline constexpr int kLinkTypeBareIpx = -1;

// Frames with more VLAN tags than this are not looked into.
inline constexpr int kMaxVlanTags = 4;

enum class Framing : std::uint8_t { Bare, EthernetII, Raw8023, Llc8022, Snap };

enum class FrameResult : std::uint8_t {
    Ipx,        // packet filled in
    NotIpx,     // some other protocol or an unknown framing
    Truncated,  // shorter than its headers or than its length fields claim
    Malformed,  // a length field below its minimum, or too many VLAN tags
};

struct IpxPacket : IpxHeader {
    // Points into the frame: the bytes after the header, trimmed to the length field.
    PacketBytes payload;
    Framing framing = Framing::Bare;
    int vlanTags = 0;
};

bool IsSupportedLinkType(int linkType);

// Parses one captured frame of the given link type.
FrameResult ParseFrame(int linkType, PacketBytes frame, IpxPacket& packet);

// Parses a bare IPX packet (header first). Bytes beyond the length field are padding.
FrameResult ParseIpxPacket(PacketBytes bytes, IpxPacket& packet);

const char* FrameResultName(FrameResult result);

}  // namespace ipx
