#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <netinet/in.h>

#include "tools/demonet/IpxPacket.h"
#include "util/UniqueFd.h"

// A test stand-in for a DOSBox client: a UDP socket on 127.0.0.1 that talks
// to a hub.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t hubPort);
    // Takes over a UDP socket already bound to an IPv4 loopback address.
    LoopbackClient(std::uint16_t hubPort, int boundSocket);

    void Send(std::span<const std::uint8_t> datagram) const;
    // The next datagram, or nothing within the timeout.
    std::optional<std::vector<std::uint8_t>> Receive(std::chrono::milliseconds timeout) const;

    // Sends the all-zero registration header and returns the node the hub
    // answered with (nothing if it did not answer).
    std::optional<demonet::IpxNode> RegisterWithHub() const;

    // The node a DOSBox hub assigns to this socket.
    demonet::IpxNode ExpectedNode() const;
    const sockaddr_in& Address() const { return m_address; }

private:
    util::UniqueFd m_fd;  // also closed when a constructor throws
    sockaddr_in m_hub{};
    sockaddr_in m_address{};
};

// A packet addressed to node:socket on network 0 with payload bytes after the header.
std::vector<std::uint8_t> MakePacket(const demonet::IpxNode& destination, std::uint16_t socket,
                                     const demonet::IpxNode& source, std::vector<std::uint8_t> payload);
