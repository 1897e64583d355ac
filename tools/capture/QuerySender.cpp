/*
 * Builds the SAP service query as Ethernet frames and decides when and in which framings to send
 * it. NoteFrame marks the framings heard from other stations, and Request marks a query as
 * waiting. DueInMs reports how long the caller must wait. TakeDue clears the request, records the
 * send time and returns one frame per framing heard, or a single Ethernet II frame while none has
 * been heard. Slot numbers are shared: kFramings, m_framingsSeen and NoteFrame's slots use the
 * same order.
 */
#include "tools/capture/QuerySender.h"

#include <algorithm>

#include "ipx/ServiceQuery.h"

namespace capture {

namespace {

constexpr std::size_t kMinimumFrame = 60;  // Ethernet's minimum, without the checksum
constexpr std::size_t kQueryLength = ipx::kServiceQueryLength;

constexpr ipx::Framing kFramings[] = {ipx::Framing::EthernetII, ipx::Framing::Raw8023, ipx::Framing::Llc8022,
                                      ipx::Framing::Snap};

// Writes the value big-endian, most significant byte first.
void Put16(Frame& frame, std::uint16_t value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

Frame ServiceQueryFrame(ipx::Framing framing, const MacAddress& source) {
    Frame frame;
    frame.reserve(kMinimumFrame);
    // The destination is the broadcast address, followed by the source and then the length or type
    // field.
    frame.insert(frame.end(), 6, 0xFF);
    frame.insert(frame.end(), source.begin(), source.end());
    switch (framing) {
    case ipx::Framing::Raw8023:
        // An 802.3 length counts the bytes after the field: the packet alone, plus 3 bytes for LLC
        // (E0 E0 03), plus 8 for SNAP.
        Put16(frame, kQueryLength);
        break;
    case ipx::Framing::Llc8022:
        Put16(frame, kQueryLength + 3);
        frame.insert(frame.end(), {0xE0, 0xE0, 0x03});
        break;
    case ipx::Framing::Snap:
        Put16(frame, kQueryLength + 8);
        frame.insert(frame.end(), {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0x37});
        break;
    default:
        // Ethernet II, and any other framing value, carries the IPX type 0x8137 instead of a
        // length.
        Put16(frame, 0x8137);
        break;
    }
    std::uint8_t packet[kQueryLength];
    ipx::BuildServiceQuery(source.data(), packet);
    frame.insert(frame.end(), packet, packet + kQueryLength);
    // Short frames are padded with zeros, while the 802.3 length still names only the unpadded
    // bytes.
    if (frame.size() < kMinimumFrame)
        frame.resize(kMinimumFrame, 0);
    return frame;
}

// Called for every frame the helper passes on: the capture's filter let only
// IPX through, so the two bytes after the addresses (and the two after them)
// tell the framing without parsing the packet.
void ServiceQuerySender::NoteFrame(ipx::PacketBytes frame) {
    const std::uint8_t* bytes = nullptr;
    // Sixteen bytes are needed: both addresses, the type or length field, and the two bytes after
    // it.
    if (!frame.Fetch(0, 16, &bytes))
        return;
    const unsigned typeOrLength = static_cast<unsigned>(bytes[12] << 8 | bytes[13]);
    const unsigned next = static_cast<unsigned>(bytes[14] << 8 | bytes[15]);
    int slot = -1;
    // A value of at most 1500 is a length, not a type; raw 802.3 starts with the 0xFFFF checksum,
    // LLC with E0 E0 and SNAP with AA AA.
    if (typeOrLength == 0x8137)
        slot = 0;
    else if (typeOrLength <= 1500 && next == 0xFFFF)
        slot = 1;
    else if (typeOrLength <= 1500 && next == 0xE0E0)
        slot = 2;
    else if (typeOrLength <= 1500 && next == 0xAAAA)
        slot = 3;
    // Anything else (a VLAN tag: another segment) teaches nothing; nor does
    // its own query, captured on the way out.
    if (slot < 0 || m_framingsSeen[static_cast<std::size_t>(slot)] ||
        std::equal(m_own.begin(), m_own.end(), bytes + 6))
        return;
    // Nothing ever clears a slot once it is set.
    m_framingsSeen[static_cast<std::size_t>(slot)] = true;
}

int ServiceQuerySender::DueInMs(Clock::time_point now) const {
    if (!m_pending)
        return -1;
    if (!m_sentOnce || now >= m_lastSent + m_interval)
        return 0;
    // The wait is rounded up, so 0.3 ms left gives 1 rather than 0, which would mean now.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_lastSent + m_interval - now).count();
    return static_cast<int>(std::max<long long>(left, 1));
}

std::vector<Frame> ServiceQuerySender::TakeDue(Clock::time_point now) {
    std::vector<Frame> frames;
    // An early call returns nothing and leaves the waiting request and the timing unchanged.
    if (DueInMs(now) != 0)
        return frames;
    m_pending = false;
    m_sentOnce = true;
    // The interval counts from now, even if the sends of these frames later fail.
    m_lastSent = now;
    const bool anySeen =
        std::find(m_framingsSeen.begin(), m_framingsSeen.end(), true) != m_framingsSeen.end();
    for (std::size_t slot = 0; slot < m_framingsSeen.size(); ++slot) {
        if (m_framingsSeen[slot] || (!anySeen && kFramings[slot] == ipx::Framing::EthernetII))
            frames.push_back(ServiceQueryFrame(kFramings[slot], m_own));
    }
    return frames;
}

}  // namespace capture
