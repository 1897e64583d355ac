#include "tools/demonet/IpxHub.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/demonet/SocketOwner.h"

namespace demonet {

namespace {

// A registration is a header with both endpoints on the echo socket and an all-zero network and
// node; anything else, even from an unknown sender, is treated as traffic.
bool IsRegistration(const IpxHeader& header) {
    const IpxNetwork zeroNetwork{};
    const IpxNode zeroNode{};
    return header.destination.socket == kEchoSocket && header.source.socket == kEchoSocket &&
           header.destination.network == zeroNetwork && header.destination.node == zeroNode &&
           header.source.network == zeroNetwork && header.source.node == zeroNode;
}

// Compares only the IPv4 address and port; ProcessIncoming has already filtered out anything that
// is not AF_INET.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

IpxNode NodeForAddress(const sockaddr_in& address) {
    IpxNode node{};
    std::memcpy(node.data(), &address.sin_addr.s_addr, 4);
    std::memcpy(node.data() + 4, &address.sin_port, 2);
    return node;
}

std::string LocalSourceOf(const sockaddr_in& address, const sockaddr_in& hub) {
    // Asked afresh for each new client: at most kDatagramsPerCall
    // registrations come per call.
    if (const auto owner = LocalUdpSocketOwner(address, hub))
        return "user " + std::to_string(*owner);
    // The hub listens on loopback only, so every client is a socket of this
    // machine; one that cannot be found (a datagram forged through a raw
    // socket, a table that cannot be read) could come from anyone, and under
    // any of the many loopback addresses: all of them share one quota.
    return kUnidentifiedSource;
}

// The default source function captures this and reads m_port each time it is called, so it sees
// the port that Open bound. Both limits are at least 1, and each source may hold a quarter of the
// places: 64 gives 16, and 3 gives 1.
IpxHub::IpxHub(LogFunction log, std::size_t maxClients, SourceFunction source)
    : m_log(std::move(log)),
      m_source(source ? std::move(source) : SourceFunction([this](const sockaddr_in& from) {
          sockaddr_in hub{};
          hub.sin_family = AF_INET;
          hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          hub.sin_port = htons(m_port);
          return LocalSourceOf(from, hub);
      })),
      m_maxClients(std::max<std::size_t>(maxClients, 1)),
      m_maxPerSource(std::max<std::size_t>(m_maxClients / 4, 1)) {}

void IpxHub::Open(std::uint16_t port) {
    // The socket is non-blocking, so ProcessIncoming can stop on EAGAIN instead of waiting for
    // more datagrams.
    util::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "cannot create a UDP socket");

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "cannot bind 127.0.0.1:" + std::to_string(port));
    }
    // getsockname reports the port the kernel chose when port is 0. m_fd and m_port are set only
    // after bind has succeeded.
    socklen_t length = sizeof address;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_fd = std::move(fd);
    m_port = ntohs(address.sin_port);
}

IpxNode IpxHub::Node() const {
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(m_port);
    return NodeForAddress(self);
}

bool IpxHub::ProcessIncoming(Clock::time_point now) {
    // MSG_TRUNC makes recvfrom report the full length, which tells a cut datagram from a full one.
    std::array<std::uint8_t, kTunnelMaxDatagram> buffer{};
    // Failed reads count too, because continue still advances handled, so a socket that keeps
    // reporting errors cannot hold the caller here. Reaching the cap returns true to say more may
    // be waiting.
    for (std::size_t handled = 0; handled < kDatagramsPerCall; ++handled) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(m_fd.Get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            // EINTR, or a stray ICMP error from an earlier send: go on with the next.
            continue;
        }
        // A sender that is not a full IPv4 address can neither be matched against clients nor
        // turned into a node.
        if (fromLength < sizeof from || from.sin_family != AF_INET)
            continue;
        // With MSG_TRUNC, a 2000-byte datagram yields received 2000 but only 1424 bytes stored:
        // size becomes 1424, truncated is true, and the shortened packet is still handled.
        const bool truncated = static_cast<std::size_t>(received) > buffer.size();
        const std::size_t size = std::min(static_cast<std::size_t>(received), buffer.size());
        HandleDatagram(std::span<const std::uint8_t>(buffer.data(), size), truncated, from, now);
    }
    return true;
}

void IpxHub::HandleDatagram(std::span<const std::uint8_t> datagram, bool truncated, const sockaddr_in& from,
                            Clock::time_point now) {
    // Anything too short to be an IPX packet is noise; strangers get no answer.
    if (datagram.size() < kIpxHeaderSize)
        return;
    // Only a forged source can name the hub's own address: registered, the hub
    // would deliver every broadcast to itself and hand it round a second time.
    if (from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(from.sin_port) == m_port)
        return;
    // Registration is tested before FindClient so that an unknown address can join; any other
    // datagram from an unknown address is dropped below.
    const IpxHeader header = ReadIpxHeader(datagram.first<kIpxHeaderSize>());
    if (IsRegistration(header)) {
        HandleRegistration(from, now);
        return;
    }

    Client* sender = FindClient(from);
    if (sender == nullptr)
        return;  // only registered clients may send through the hub
    // lastHeard is set before the echo-reply check, because an answer to Ping is exactly what
    // keeps a client from being dropped by DropSilent.
    sender->lastHeard = now;
    if (truncated)
        LogThinned(
            "cut",
            "datagram from " + AddressText(from) + " cut to " + std::to_string(kTunnelMaxDatagram) + " bytes",
            now);
    if (header.destination.node == Node())
        return;  // an echo reply to the hub's own ping: hearing it was the point
    // Only broadcasts spend tokens; a unicast to one client is not limited here.
    if (header.destination.node == kBroadcastNode && !TakeBroadcastToken(*sender, now)) {
        LogThinned("flood",
                   "broadcasts from " + AddressText(from) + " dropped: more than " +
                       std::to_string(static_cast<int>(kBroadcastsPerSecond)) + " a second",
                   now);
        return;
    }
    // A destination no client holds is taken as one of the program's servers. The datagram still
    // goes through Forward, which then delivers it to nobody.
    const bool toServers =
        header.destination.node == kBroadcastNode || !HeldByClient(header.destination.node);
    if (toServers && m_server) {
        // The servers answer the IPX source node, so they only get datagrams whose source node
        // matches the one derived from the sender's UDP address.
        if (header.source.node == sender->node)
            m_server(datagram, sender->node);
        else
            LogThinned("forged",
                       "datagram from " + AddressText(from) + " names node " + NodeText(header.source.node) +
                           " as its source: not for the servers",
                       now);
    }
    // Passing the sender keeps a broadcast from being echoed back to it.
    Forward(datagram, sender);
}

bool IpxHub::HeldByClient(const IpxNode& node) const {
    return std::any_of(m_clients.begin(), m_clients.end(),
                       [&node](const Client& client) { return client.node == node; });
}

// A token bucket that holds at most kBroadcastsPerSecond: tokens grow with the time since
// tokensAt, so a client at 0 tokens has 5 again after 10 ms. A new client starts full and may send
// a burst of 500 before the rate applies.
bool IpxHub::TakeBroadcastToken(Client& client, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - client.tokensAt).count();
    if (seconds > 0.0) {
        client.broadcastTokens =
            std::min(kBroadcastsPerSecond, client.broadcastTokens + seconds * kBroadcastsPerSecond);
        client.tokensAt = now;
    }
    if (client.broadcastTokens < 1.0)
        return false;
    client.broadcastTokens -= 1.0;
    return true;
}

void IpxHub::HandleRegistration(const sockaddr_in& from, Clock::time_point now) {
    Client* client = FindClient(from);
    const bool joins = client == nullptr;
    // A client that registers again keeps its place and node, gets a fresh lastHeard and the
    // answer again, but m_join is not called for it a second time.
    if (client != nullptr) {
        client->lastHeard = now;
        LogThinned("again",
                   "client " + AddressText(from) + " registered again as node " + NodeText(client->node),
                   now);
    } else {
        std::string source = m_source(from);
        // Room is made before push_back so the list never grows past its limits. client is taken
        // only afterwards, because erasing from or growing m_clients invalidates pointers into it.
        MakeRoomFor(source, from, now);
        m_clients.push_back({from, NodeForAddress(from), std::move(source), now, kBroadcastsPerSecond, now});
        client = &m_clients.back();
        LogThinned("registered",
                   "client " + AddressText(from) + " registered as node " + NodeText(client->node), now);
    }

    // The answer tells the client its node; it then uses network 0.
    IpxHeader answer;
    answer.destination.node = client->node;
    answer.destination.socket = kEchoSocket;
    answer.source.network = {0, 0, 0, 1};
    answer.source.node = Node();
    answer.source.socket = kEchoSocket;
    std::array<std::uint8_t, kIpxHeaderSize> bytes{};
    WriteIpxHeader(answer, bytes);
    SendTo(from, bytes);
    // m_join runs after SendTo, so the client knows its node before the servers start sending to
    // it.
    if (joins && m_join)
        m_join(client->node);
}

void IpxHub::MakeRoomFor(const std::string& source, const sockaddr_in& from, Clock::time_point now) {
    // Leave the source its own idlest client when it is at its quota; when the
    // hub is full, take a place from the source that holds the most.
    std::map<std::string, std::size_t> held;
    // held counts clients per source. held[source] adds a zero entry for a new source; that entry
    // cannot win max_element when the hub is full, since every place then belongs to some source
    // with at least one client.
    for (const Client& client : m_clients)
        ++held[client.source];
    std::string victimSource;
    std::string why;
    // Example with 64 places and 16 per source: a source that already holds 16 and adds another
    // loses its own idlest client. A source holding 3 that arrives at a full hub takes the idlest
    // client of whichever source holds most, and among equals the first in the map's string order.
    if (held[source] >= m_maxPerSource) {
        victimSource = source;
        why = std::to_string(m_maxPerSource) + " clients of " + source + " already";
    } else if (m_clients.size() >= m_maxClients) {
        victimSource = std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                       })->first;
        why = "the hub is full (" + std::to_string(m_maxClients) + " clients)";
    } else {
        return;
    }
    // Only one place is freed per call, which is enough because HandleRegistration adds a single
    // client afterwards; the idlest client is the one with the oldest lastHeard.
    auto idlest = m_clients.end();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->source == victimSource && (idlest == m_clients.end() || it->lastHeard < idlest->lastHeard))
            idlest = it;
    }
    if (idlest == m_clients.end())
        return;
    LogThinned("evicted",
               "client " + AddressText(idlest->address) + " dropped for " + AddressText(from) + ": " + why,
               now);
    m_clients.erase(idlest);
}

// Packets from inside the program bypass HandleDatagram: they are not rate-limited, are not handed
// back to m_server, and, having no sender, a broadcast reaches every client. Longer packets are
// cut to the tunnel's limit, as incoming ones are.
std::size_t IpxHub::Inject(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kIpxHeaderSize)
        return 0;
    return Forward(datagram.first(std::min(datagram.size(), kTunnelMaxDatagram)), nullptr);
}

// A unicast reaches at most one client, because each node comes from a distinct address.
std::size_t IpxHub::Forward(std::span<const std::uint8_t> datagram, const Client* sender) {
    const IpxHeader header = ReadIpxHeader(datagram.first<kIpxHeaderSize>());
    std::size_t delivered = 0;
    if (header.destination.node == kBroadcastNode) {
        for (const Client& client : m_clients) {
            if (&client == sender)
                continue;
            SendTo(client.address, datagram);
            ++delivered;
        }
        return delivered;
    }
    for (const Client& client : m_clients) {
        if (client.node == header.destination.node) {
            SendTo(client.address, datagram);
            ++delivered;
        }
    }
    return delivered;
}

// Sent straight to each client rather than through Forward, and costs no broadcast tokens. Each
// reply is addressed to Node() and refreshes lastHeard in HandleDatagram.
void IpxHub::Ping() {
    IpxHeader request;
    request.destination.node = kBroadcastNode;
    request.destination.socket = kEchoSocket;
    request.source.node = Node();
    request.source.socket = kEchoSocket;
    std::array<std::uint8_t, kIpxHeaderSize> bytes{};
    WriteIpxHeader(request, bytes);
    for (const Client& client : m_clients)
        SendTo(client.address, bytes);
}

void IpxHub::DropSilent(Clock::time_point now, Clock::duration silence) {
    std::erase_if(m_clients, [&](const Client& client) {
        // A client heard exactly silence ago is kept; only a strictly longer gap drops it. The
        // logged seconds are rounded down, so 300.9 s shows as 300.
        if (now - client.lastHeard <= silence)
            return false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - client.lastHeard).count();
        LogThinned("silent",
                   "client " + AddressText(client.address) + " dropped: silent for " +
                       std::to_string(seconds) + " s",
                   now);
        return true;
    });
}

// Only EINTR is retried. Any other error, a full send buffer on this non-blocking socket included,
// loses the datagram silently.
void IpxHub::SendTo(const sockaddr_in& to, std::span<const std::uint8_t> datagram) {
    for (;;) {
        const ssize_t sent = ::sendto(m_fd.Get(), datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent >= 0 || errno != EINTR)
            return;  // a full buffer loses the datagram, as a busy network would
    }
}

// Linear search over at most m_maxClients entries. The pointer stays valid only until m_clients
// next changes.
IpxHub::Client* IpxHub::FindClient(const sockaddr_in& address) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [&](const Client& client) { return SameAddress(client.address, address); });
    return it == m_clients.end() ? nullptr : &*it;
}

void IpxHub::Log(const std::string& line) {
    if (m_log)
        m_log(line);
}

// The default time_point marks a kind never seen before, which starts with a full burst of
// kLogBurst; after that, tokens return at kLogLinesPerSecond. Example: 25 lines at once log 20 and
// count 5. Half a second later one token is back, so the next line is preceded by '5 lines of kind
// ... left out'.
void IpxHub::LogThinned(const std::string& kind, const std::string& line, Clock::time_point now) {
    LogKind& state = m_logKinds[kind];
    const double seconds = std::chrono::duration<double>(now - state.at).count();
    if (state.at == Clock::time_point() || seconds > 0.0) {
        state.tokens = state.at == Clock::time_point()
                           ? kLogBurst
                           : std::min(kLogBurst, state.tokens + seconds * kLogLinesPerSecond);
        state.at = now;
    }
    if (state.tokens < 1.0) {
        ++state.leftOut;
        return;
    }
    state.tokens -= 1.0;
    if (state.leftOut > 0) {
        Log(std::to_string(state.leftOut) + " lines of kind '" + kind + "' left out");
        state.leftOut = 0;
    }
    Log(line);
}

// Looks ahead only: it adds the refill since at without storing it or spending a token. So with
// 0.2 tokens left, 0.4 s later 0.2 + 0.8 reaches 1 and the count is written.
void IpxHub::FlushLog(Clock::time_point now) {
    for (auto& [kind, state] : m_logKinds) {
        // Once a whole token has come back, the burst is over.
        if (state.leftOut == 0 ||
            state.tokens + std::chrono::duration<double>(now - state.at).count() * kLogLinesPerSecond < 1.0)
            continue;
        Log(std::to_string(state.leftOut) + " lines of kind '" + kind + "' left out");
        state.leftOut = 0;
    }
}

}  // namespace demonet
