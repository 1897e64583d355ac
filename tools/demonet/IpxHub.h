#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "tools/demonet/IpxPacket.h"
#include "util/UniqueFd.h"

namespace demonet {

// A DOSBox-compatible IPX-over-UDP hub on 127.0.0.1. Clients register with an
// all-zero header on socket 2 and are told their node (IPv4 address and UDP
// port); the hub then delivers broadcasts to every client but the sender and
// unicasts to the client whose node matches. Simulated servers inside the
// program send through inject(). Single-threaded: the caller polls fd().
//
// A hostile local client gains little: each source (the local user who owns
// the sending socket; all senders whose owner cannot be found together) holds at
// most a quarter of the places, a newcomer takes the place of the client idle
// the longest instead of being refused, each client's broadcasts are limited
// in rate, each call does a bounded amount of work, and repeated log lines are
// thinned out.
class IpxHub {
public:
    using Clock = std::chrono::steady_clock;
    using LogFunction = std::function<void(const std::string&)>;
    using JoinFunction = std::function<void(const IpxNode&)>;
    // A datagram that a client sent to every node, or to a node that no
    // client holds (where the program's own servers live), and the node of
    // the client it really came from.
    using ServerFunction = std::function<void(std::span<const std::uint8_t>, const IpxNode& sender)>;
    // Who stands behind an address: clients with equal answers share a quota.
    using SourceFunction = std::function<std::string(const sockaddr_in&)>;

    static constexpr std::size_t kDefaultMaxClients = 64;
    // Datagrams read per ProcessIncoming() call.
    static constexpr std::size_t kDatagramsPerCall = 256;
    // Broadcasts one client may send through the hub: a burst, then this many per second.
    static constexpr double kBroadcastsPerSecond = 500.0;
    // Log lines of one kind: a burst, then this many per second; the rest are counted.
    static constexpr double kLogBurst = 20.0;
    static constexpr double kLogLinesPerSecond = 2.0;

    explicit IpxHub(LogFunction log, std::size_t maxClients = kDefaultMaxClients, SourceFunction source = {});
    IpxHub(const IpxHub&) = delete;
    IpxHub& operator=(const IpxHub&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port). Throws std::system_error.
    void Open(std::uint16_t port);

    // Called with the node of each client that joins, after it has its answer.
    void OnJoin(JoinFunction join) { m_join = std::move(join); }
    // Called with each datagram for the program's own servers. One whose IPX
    // source names another node than its sender's is forwarded as before but
    // not handed on: an answer to it would go to the node it names, a client
    // that never asked.
    void OnServerDatagram(ServerFunction server) { m_server = std::move(server); }

    int Fd() const { return m_fd.Get(); }
    std::uint16_t Port() const { return m_port; }
    // The hub's own node: 127.0.0.1 and its port, as clients see it in pings.
    IpxNode Node() const;

    // Reads and handles the datagrams waiting on the socket, at most
    // kDatagramsPerCall of them; true when more may be waiting.
    bool ProcessIncoming(Clock::time_point now);

    // Sends a packet from inside the program: to all clients if it is
    // addressed to the broadcast node, else to the matching client.
    // Returns the number of clients it went to.
    std::size_t Inject(std::span<const std::uint8_t> datagram);

    // Broadcasts an echo request on socket 2; live clients answer it, which
    // counts as hearing from them.
    void Ping();

    // Forgets clients not heard from since now - silence.
    void DropSilent(Clock::time_point now, Clock::duration silence);

    // A line of a kind that strangers can repeat at will: a burst, then
    // kLogLinesPerSecond; the rest are counted and their number written later.
    void LogThinned(const std::string& kind, const std::string& line, Clock::time_point now);

    // Writes how many lines of each kind were left out, once their pause is over.
    void FlushLog(Clock::time_point now);

    std::size_t ClientCount() const { return m_clients.size(); }
    std::size_t MaxClientsPerSource() const { return m_maxPerSource; }

private:
    struct Client {
        sockaddr_in address{};
        IpxNode node{};
        std::string source;
        Clock::time_point lastHeard;
        double broadcastTokens = kBroadcastsPerSecond;
        Clock::time_point tokensAt;
    };
    struct LogKind {
        double tokens = kLogBurst;
        Clock::time_point at;
        std::size_t leftOut = 0;
    };

    void HandleDatagram(std::span<const std::uint8_t> datagram, bool truncated, const sockaddr_in& from,
                        Clock::time_point now);
    void HandleRegistration(const sockaddr_in& from, Clock::time_point now);
    void MakeRoomFor(const std::string& source, const sockaddr_in& from, Clock::time_point now);
    bool TakeBroadcastToken(Client& client, Clock::time_point now);
    std::size_t Forward(std::span<const std::uint8_t> datagram, const Client* sender);
    void SendTo(const sockaddr_in& to, std::span<const std::uint8_t> datagram);
    Client* FindClient(const sockaddr_in& address);
    void Log(const std::string& line);
    bool HeldByClient(const IpxNode& node) const;

    LogFunction m_log;
    JoinFunction m_join;
    ServerFunction m_server;
    SourceFunction m_source;
    std::size_t m_maxClients;
    std::size_t m_maxPerSource;
    util::UniqueFd m_fd;
    std::uint16_t m_port = 0;
    std::vector<Client> m_clients;
    std::map<std::string, LogKind> m_logKinds;
};

// "127.0.0.1:40000"
std::string AddressText(const sockaddr_in& address);
// "user 1000" for a local socket whose owner is known, else kUnidentifiedSource.
inline constexpr const char* kUnidentifiedSource = "an unidentified sender";
// hub: the hub's own address, which a client's socket may be connected to.
std::string LocalSourceOf(const sockaddr_in& address, const sockaddr_in& hub);
// The node a DOSBox hub assigns: four address bytes, then the port, both in network order.
IpxNode NodeForAddress(const sockaddr_in& address);

}  // namespace demonet
