/*
 * Gives IPX tests a live network they cannot leak out of. EnterPrivateNetwork moves the process
 * into a network namespace of its own, and AddVethPair then creates linked interfaces inside it.
 * FrameInjector broadcasts prepared frames onto one interface. QueryResponder listens on another
 * interface in a background thread and answers matching SAP queries back to their sender. Both
 * open a raw AF_PACKET socket in their constructor and report through Valid() whether it opened.
 */
#include "tests/ipx/PrivateNetwork.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ipx/IpxFrame.h"

namespace ipxtest {

bool EnterPrivateNetwork(std::string& why) {
    static int state = 0;  // 0 not tried, 1 inside, -1 impossible
    static std::string reason;
    if (state == 0) {
        if (geteuid() != 0) {
            reason = "needs root (a private network namespace and raw sockets)";
        } else if (unshare(CLONE_NEWNET) != 0) {
            reason = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
        } else if (std::system("ip link set lo up") != 0) {
            reason = "`ip link set lo up` failed (is iproute2 installed?)";
        }
        // The outcome is decided on the first call only; a failure is never retried, and later
        // calls return the same reason.
        state = reason.empty() ? 1 : -1;
    }
    why = reason;
    return state == 1;
}

bool AddVethPair(const std::string& a, const std::string& b) {
    const std::string command = "ip link add " + a + " type veth peer name " + b + " && ip link set " + a +
                                " up && ip link set " + b + " up";
    return std::system(command.c_str()) == 0;
}

int InterfaceIndex(const char* name) { return static_cast<int>(if_nametoindex(name)); }

FrameInjector::FrameInjector(const char* interfaceName)
    : m_fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL))) {
    // The destination MAC is all 0xFF, so every frame goes out as a broadcast on the named
    // interface.
    m_to.sll_family = AF_PACKET;
    m_to.sll_ifindex = InterfaceIndex(interfaceName);
    m_to.sll_halen = 6;
    std::memset(m_to.sll_addr, 0xFF, 6);
}

ssize_t FrameInjector::Send(const capwrite::Bytes& frame) const {
    return sendto(m_fd.Get(), frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                  sizeof m_to);
}

void FrameInjector::Close() { m_fd.Reset(); }

QueryResponder::QueryResponder(const char* interfaceName, std::string serviceName)
    : m_fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL))),
      m_serviceName(std::move(serviceName)) {
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ALL);
    at.sll_ifindex = InterfaceIndex(interfaceName);
    // Without the bind, an ETH_P_ALL socket would see frames from every interface; if the bind
    // fails, the descriptor is reset, so Valid() is false and no thread starts.
    if (m_fd && bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        m_fd.Reset();
    if (m_fd)
        m_thread = std::thread([this] { Run(); });
}

QueryResponder::~QueryResponder() {
    // The thread polls with a 50 ms timeout, so it sees the flag and the join returns within about
    // one timeout.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void QueryResponder::Run() {
    capwrite::ServiceEntry entry;
    entry.name = m_serviceName;
    entry.type = 4;
    entry.network[3] = 1;
    entry.node[5] = 1;
    entry.socket = 0x0451;
    entry.hops = 1;
    // The response does not depend on the query, so it is built once before the loop.
    const capwrite::Bytes response = capwrite::SapResponse({entry});
    while (!m_stop) {
        pollfd wait{m_fd.Get(), POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0)
            continue;
        std::uint8_t frame[2048];
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            recvfrom(m_fd.Get(), frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Skipping outgoing frames keeps the responder from reading its own answers back.
        if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        ipx::IpxPacket query;
        const ipx::PacketBytes bytes(frame, static_cast<std::size_t>(got));
        std::uint16_t operation = 0, serviceType = 0;
        // Only a query to socket 0x0452 whose first two payload words are 1 and 0xFFFF gets past
        // this filter; short or non-IPX frames are dropped too.
        if (ipx::ParseFrame(ipx::kLinkTypeEthernet, bytes, query) != ipx::FrameResult::Ipx ||
            query.destination.socket != 0x0452 || !query.payload.U16(0, operation) ||
            !query.payload.U16(2, serviceType) || operation != 1 || serviceType != 0xFFFF)
            continue;
        capwrite::IpxEndpoint querier;
        std::copy(query.source.network.begin(), query.source.network.end(), querier.network);
        std::copy(query.source.node.begin(), query.source.node.end(), querier.node);
        querier.socket = query.source.socket;
        capwrite::IpxEndpoint self;
        self.node[5] = 1;
        self.socket = 0x0452;
        // Any framing outside the three listed, Ethernet II included, is answered as Ethernet II.
        const capwrite::Framing framing =
            query.framing == ipx::Framing::Raw8023   ? capwrite::Framing::Raw8023
            : query.framing == ipx::Framing::Llc8022 ? capwrite::Framing::Llc8022
            : query.framing == ipx::Framing::Snap    ? capwrite::Framing::Snap
                                                     : capwrite::Framing::EthernetII;
        capwrite::Bytes answer =
            capwrite::EthernetFrame(framing, capwrite::IpxPacketBytes(querier, self, 4, response));
        // Bytes 6 to 11 of the received frame are its source MAC; putting them in the answer's
        // first six bytes addresses it to the querier instead of broadcasting.
        std::copy(frame + 6, frame + 12, answer.begin());  // to the querier's MAC alone
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        // The answer leaves on the interface the query came in on.
        to.sll_ifindex = from.sll_ifindex;
        to.sll_halen = 6;
        std::copy(frame + 6, frame + 12, to.sll_addr);
        ++m_answered;  // before the answer goes: its receiver may look at once
        sendto(m_fd.Get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

}  // namespace ipxtest
