#include "tests/tools/demonet/LoopbackClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackClient::LoopbackClient(std::uint16_t hubPort) {
    // SOCK_CLOEXEC keeps the descriptor from being inherited by any program a test process execs.
    m_fd.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!m_fd)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    m_address.sin_family = AF_INET;
    m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // m_address arrives zero-initialised, so its port is 0 and the kernel picks a free one;
    // getsockname then reads back the real port that ExpectedNode depends on.
    if (::bind(m_fd.Get(), reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) < 0)
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    socklen_t length = sizeof m_address;
    ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&m_address), &length);
    m_hub.sin_family = AF_INET;
    m_hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_hub.sin_port = htons(hubPort);
}

// Takes ownership of boundSocket at once through m_fd, so a socket rejected by the check below is
// still closed when the constructor throws.
LoopbackClient::LoopbackClient(std::uint16_t hubPort, int boundSocket) : m_fd(boundSocket) {
    socklen_t length = sizeof m_address;
    if (::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&m_address), &length) < 0 ||
        m_address.sin_family != AF_INET)
        throw std::runtime_error("not a bound IPv4 socket");
    m_hub.sin_family = AF_INET;
    m_hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_hub.sin_port = htons(hubPort);
}

// Sends exactly one datagram to the hub and throws with the errno text on failure; a partial send
// cannot happen for UDP.
void LoopbackClient::Send(std::span<const std::uint8_t> datagram) const {
    if (::sendto(m_fd.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_hub),
                 sizeof m_hub) < 0)
        throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
}

std::optional<std::vector<std::uint8_t>> LoopbackClient::Receive(std::chrono::milliseconds timeout) const {
    pollfd descriptor{m_fd.Get(), POLLIN, 0};
    // poll returns 0 on timeout and a negative value on error; both come back as nullopt, as does
    // a failed recv below.
    if (::poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // 65536 bytes is more than any UDP payload over IPv4 can be, so recv never truncates; the
    // buffer is then shrunk to the received length.
    std::vector<std::uint8_t> buffer(65536);
    const ssize_t received = ::recv(m_fd.Get(), buffer.data(), buffer.size(), 0);
    if (received < 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(received));
    return buffer;
}

// The registration header is all defaults except both sockets set to kEchoSocket. The hub's reply
// is addressed to the node it assigned, so that reply's destination node is returned; no reply
// within 2 s, or one shorter than a header, gives nullopt.
std::optional<demonet::IpxNode> LoopbackClient::RegisterWithHub() const {
    demonet::IpxHeader header;
    header.destination.socket = demonet::kEchoSocket;
    header.source.socket = demonet::kEchoSocket;
    std::uint8_t bytes[demonet::kIpxHeaderSize] = {};
    demonet::WriteIpxHeader(header, bytes);
    Send(bytes);
    const auto answer = Receive(std::chrono::seconds(2));
    if (!answer || answer->size() < demonet::kIpxHeaderSize)
        return std::nullopt;
    return demonet::ReadIpxHeader(std::span<const std::uint8_t, demonet::kIpxHeaderSize>(
                                      answer->data(), demonet::kIpxHeaderSize))
        .destination.node;
}

demonet::IpxNode LoopbackClient::ExpectedNode() const {
    // Written out by hand rather than through the hub's own helper, so a byte-order slip there shows.
    const std::uint32_t ip = ntohl(m_address.sin_addr.s_addr);
    const std::uint16_t port = ntohs(m_address.sin_port);
    return {static_cast<std::uint8_t>(ip >> 24),  static_cast<std::uint8_t>(ip >> 16),
            static_cast<std::uint8_t>(ip >> 8),   static_cast<std::uint8_t>(ip),
            static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
}

std::vector<std::uint8_t> MakePacket(const demonet::IpxNode& destination, std::uint16_t socket,
                                     const demonet::IpxNode& source, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> packet(demonet::kIpxHeaderSize + payload.size());
    demonet::IpxHeader header;
    // The IPX length field covers header and payload together, so a 4-byte payload gives
    // kIpxHeaderSize + 4.
    header.length = static_cast<std::uint16_t>(packet.size());
    header.destination.node = destination;
    header.destination.socket = socket;
    header.source.node = source;
    // Source and destination use the same socket number, so a reply sent back to the source socket
    // reaches the same service.
    header.source.socket = socket;
    demonet::WriteIpxHeader(
        header, std::span<std::uint8_t, demonet::kIpxHeaderSize>(packet.data(), demonet::kIpxHeaderSize));
    std::copy(payload.begin(), payload.end(), packet.begin() + demonet::kIpxHeaderSize);
    return packet;
}
