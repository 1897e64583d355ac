/*
 * Plays a DOSBox-style IPX hub on a loopback UDP port for the tunnel client tests. The constructor
 * binds a port the system picks and starts a thread in Run, which passes each datagram of at least
 * 30 bytes to Handle unless muted. Handle records a registering sender and acks it with its
 * assigned node, and logs and forwards anything else. m_mutex guards m_clients and m_packets,
 * which the test thread reads through Clients, SendToClients and HasPacket.
 */
#include "tests/ipx/FakeHub.h"

#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ipxtest {

// Binding to port 0 lets the system choose a free port, and getsockname reads that choice back for
// Port. The thread starts last, once the socket and port are set.
FakeHub::FakeHub() {
    m_socket.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

FakeHub::~FakeHub() { ShutDown(); }

// Run sees m_running cleared within one 10 ms poll. Joining before Reset keeps the thread off a
// closed descriptor, and closing the socket unbinds the port.
void FakeHub::ShutDown() {
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    m_socket.Reset();
}

std::vector<std::uint8_t> FakeHub::NodeOf(const sockaddr_in& client) {
    std::vector<std::uint8_t> node(6);
    std::memcpy(node.data(), &client.sin_addr.s_addr, 4);
    std::memcpy(node.data() + 4, &client.sin_port, 2);
    return node;
}

void FakeHub::Run() {
    std::vector<std::uint8_t> buffer(2048);
    while (m_running) {
        pollfd wait{m_socket.Get(), POLLIN, 0};
        if (poll(&wait, 1, 10) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t received = recvfrom(m_socket.Get(), buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 30 || m_mute)
            continue;
        Handle(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + received), from);
    }
}

void FakeHub::Handle(const std::vector<std::uint8_t>& packet, const sockaddr_in& from) {
    const std::uint8_t zero[6] = {};
    const bool toEchoSocket = packet[16] == 0 && packet[17] == 2;
    // A datagram to socket 2 whose destination node starts with four zero bytes is a registration.
    // A ping to an all-FF node is ordinary traffic and is forwarded.
    if (toEchoSocket && std::memcmp(&packet[10], zero, 4) == 0) {
        // A registrant that gets no answer is not recorded either, so nothing is forwarded to it.
        if (!m_answer)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.push_back(from);
        }
        std::vector<std::uint8_t> ack(30, 0);
        ack[0] = ack[1] = 0xFF;
        ack[3] = 30;
        const std::vector<std::uint8_t> node = NodeOf(from);
        std::memcpy(&ack[10], node.data(), 6);
        ack[17] = 2;
        ack[21] = 1;  // the hub's own network number
        ack[29] = 2;
        SendTo(ack, from);
        return;
    }
    // The list is copied under the lock, so SendTo runs without holding m_mutex.
    std::vector<sockaddr_in> clients;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packets.push_back(packet);
        clients = m_clients;
    }
    const bool broadcast =
        packet[10] == 0xFF && packet[11] == 0xFF && packet[12] == 0xFF && packet[13] == 0xFF;
    for (const sockaddr_in& client : clients) {
        const std::vector<std::uint8_t> node = NodeOf(client);
        const bool isSender =
            client.sin_addr.s_addr == from.sin_addr.s_addr && client.sin_port == from.sin_port;
        // A broadcast reaches every client except the sender. Any other packet reaches only a
        // client whose node matches all six destination bytes, so a packet for an unknown node is
        // dropped.
        if (broadcast ? !isSender : std::memcmp(&packet[10], node.data(), 6) == 0)
            SendTo(packet, client);
    }
}

void FakeHub::SendTo(const std::vector<std::uint8_t>& packet, const sockaddr_in& to) {
    sendto(m_socket.Get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

void FakeHub::SendToClients(const std::vector<std::uint8_t>& packet) {
    for (const sockaddr_in& client : Clients())
        SendTo(packet, client);
}

std::vector<sockaddr_in> FakeHub::Clients() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clients;
}

bool FakeHub::HasPacket(const std::function<bool(const std::vector<std::uint8_t>&)>& match) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& packet : m_packets) {
        if (match(packet))
            return true;
    }
    return false;
}

}  // namespace ipxtest
