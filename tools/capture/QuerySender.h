#pragma once

// The one frame the capture helper sends: the IPX library's SAP General
// Service Query (ipx/ServiceQuery.h: all service types, broadcast on this
// network, from SAP's socket) from the interface's own address, in an
// Ethernet frame, so that the servers answer at once instead of at their next
// broadcast. The frame is built here from fixed values and the interface's
// hardware address; nothing a caller sends goes into it. A caller only asks for one,
// and a query goes at most once per interval, in each framing the segment's
// own stations were heard to use (Ethernet II until any was heard).

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ipx/IpxFrame.h"
#include "ipx/PacketBytes.h"

namespace capture {

using MacAddress = std::array<std::uint8_t, 6>;
using Frame = std::vector<std::uint8_t>;

// The query in one Ethernet framing, padded to the 60-byte minimum.
Frame ServiceQueryFrame(ipx::Framing framing, const MacAddress& source);

class ServiceQuerySender {
public:
    using Clock = std::chrono::steady_clock;

    explicit ServiceQuerySender(std::chrono::milliseconds interval) : m_interval(interval) {}

    // The interface's address: the query's source, and how the helper knows
    // its own frames among those it captures.
    void SetOwnAddress(const MacAddress& address) { m_own = address; }

    // An Ethernet frame captured on the interface: untagged IPX from another
    // station tells a framing the segment uses.
    void NoteFrame(ipx::PacketBytes frame);

    // A caller asks for a query.
    void Request() { m_pending = true; }

    // Milliseconds until the waiting query may go (0: now); -1 when none waits.
    int DueInMs(Clock::time_point now) const;

    // The frames to send now: empty unless a query waits and its turn has come.
    std::vector<Frame> TakeDue(Clock::time_point now);

private:
    std::chrono::milliseconds m_interval;
    MacAddress m_own{};
    bool m_pending = false;
    bool m_sentOnce = false;
    Clock::time_point m_lastSent{};
    std::array<bool, 4> m_framingsSeen{};  // Ethernet II, raw 802.3, 802.2 LLC, SNAP
};

}  // namespace capture
