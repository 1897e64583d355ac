#include "ipx/DosboxTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

#include "ipx/HostLookup.h"
#include "ipx/ServiceQuery.h"
#include "ipx/TolvSipxStatus.h"

namespace ipx {

namespace {

constexpr int kMissedKeepalives = 3;
constexpr int kRegistrationRetryMs = 250;
// How long one wait for a host name's answer lasts before the caller's hook
// is asked again whether to go on.
constexpr int kLookupWaitMs = 250;

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

IpxAddress EchoAddress(const std::uint8_t* node) {
    IpxAddress address{};
    if (node)
        std::memcpy(address.node.data(), node, address.node.size());
    address.socket = kEchoSocket;
    return address;
}

bool IsEchoSocket(const IpxAddress& address) { return address.socket == kEchoSocket; }

}  // namespace

TOLVSIPX_STATUS DosboxTransport::Open(const std::string& host, std::uint16_t port,
                                      std::uint32_t registrationMs, std::uint32_t keepaliveMs,
                                      std::unique_ptr<Transport>& transport, const WaitHook& wait) {
    in_addr address{};
    const TOLVSIPX_STATUS resolved = ResolveHub(host, wait, address);
    if (resolved != TOLVSIPX_STATUS_SUCCESS)
        return resolved;
    std::unique_ptr<DosboxTransport> self(new (std::nothrow) DosboxTransport);
    if (!self)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    self->m_hub.sin_family = AF_INET;
    self->m_hub.sin_addr = address;
    self->m_hub.sin_port = htons(port);

    self->m_socket.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    self->m_timer.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!self->m_socket.Valid() || !self->m_timer.Valid())
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    // Connected: the kernel already drops datagrams from anyone else, and a
    // hub that is gone shows as a refused send or receive.
    if (connect(self->m_socket.Get(), reinterpret_cast<const sockaddr*>(&self->m_hub), sizeof self->m_hub) !=
        0)
        return TOLVSIPX_STATUS_HUB_UNREACHABLE;

    const TOLVSIPX_STATUS registered = self->RegisterWithHub(registrationMs, wait);
    if (registered != TOLVSIPX_STATUS_SUCCESS)
        return registered;

    self->m_keepaliveNs = static_cast<std::int64_t>(keepaliveMs) * 1000000;
    self->m_lastHeardNs = MonotonicNs();
    itimerspec period{};
    period.it_interval.tv_sec = keepaliveMs / 1000;
    period.it_interval.tv_nsec = static_cast<long>(keepaliveMs % 1000) * 1000000;
    period.it_value = period.it_interval;
    timerfd_settime(self->m_timer.Get(), 0, &period, nullptr);
    // The first keepalive at once, to learn early whether this hub echoes it.
    self->SendHeader(EchoAddress(self->m_node));
    transport = std::move(self);
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS DosboxTransport::ResolveHub(const std::string& host, const WaitHook& wait, in_addr& address) {
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return TOLVSIPX_STATUS_SUCCESS;  // an address already: nothing to ask
    const std::shared_ptr<HostLookup> lookup = HostLookup::Start(host);
    if (!lookup)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    std::string words;
    for (;;) {
        switch (lookup->Take(address, words)) {
        case HostLookup::Answer::Found:
            return TOLVSIPX_STATUS_SUCCESS;
        case HostLookup::Answer::NotFound:
            NoteOpenFailureText(words.c_str());
            return TOLVSIPX_STATUS_HUB_NOT_FOUND;
        case HostLookup::Answer::Pending:
            break;
        }
        if (wait.function) {
            // The caller's own wait, as for the registration: a window goes on
            // handling its messages, and Stop or Close end the wait.
            if (!wait.function(lookup->Descriptor(), kLookupWaitMs, wait.context)) {
                NoteOpenFailureText("the name server had not answered when the wait was given up");
                return TOLVSIPX_STATUS_HUB_NOT_FOUND;
            }
        } else {
            // No caller to keep alive: the resolver's own time-outs bound this.
            pollfd readable{lookup->Descriptor(), POLLIN, 0};
            ::poll(&readable, 1, kLookupWaitMs);
        }
    }
}

TOLVSIPX_STATUS DosboxTransport::RegisterWithHub(std::uint32_t registrationMs, const WaitHook& wait) {
    const std::int64_t deadline = MonotonicNs() + static_cast<std::int64_t>(registrationMs) * 1000000;
    std::int64_t nextSend = 0;
    for (;;) {
        const std::int64_t now = MonotonicNs();
        if (now >= deadline)
            return TOLVSIPX_STATUS_HUB_UNREACHABLE;
        if (now >= nextSend) {
            // Networks and nodes zero, socket 2 at both ends: a registration.
            if (!SendHeader(EchoAddress(nullptr)) && errno == ECONNREFUSED)
                return TOLVSIPX_STATUS_HUB_UNREACHABLE;
            nextSend = now + static_cast<std::int64_t>(kRegistrationRetryMs) * 1000000;
        }
        const std::int64_t waitNs = std::min(deadline, nextSend) - now;
        const int waitMs = static_cast<int>(waitNs / 1000000) + 1;
        if (wait.function) {
            // The caller waits its own way (a window keeps handling its
            // messages); the socket is non-blocking, so reading below simply
            // finds nothing when the hook came back for another reason.
            if (!wait.function(m_socket.Get(), waitMs, wait.context))
                return TOLVSIPX_STATUS_HUB_UNREACHABLE;
        } else {
            pollfd readable{m_socket.Get(), POLLIN, 0};
            if (::poll(&readable, 1, waitMs) <= 0)
                continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = recvfrom(m_socket.Get(), m_buffer, sizeof m_buffer, 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == ECONNREFUSED)
                return TOLVSIPX_STATUS_HUB_UNREACHABLE;
            continue;
        }
        if (!FromHub(from))
            continue;
        IpxPacket answer;
        if (ParseIpxPacket(PacketBytes(m_buffer, static_cast<std::size_t>(received)), answer) !=
            FrameResult::Ipx)
            continue;
        if (!IsEchoSocket(answer.destination) || answer.destination.node == IpxNode{} ||
            answer.destination.node == kBroadcastNode)
            continue;
        std::memcpy(m_node, answer.destination.node.data(), sizeof m_node);
        return TOLVSIPX_STATUS_SUCCESS;
    }
}

bool DosboxTransport::SendHeader(const IpxAddress& destination) {
    IpxHeader header;
    header.destination = destination;
    header.source = EchoAddress(m_node);
    std::uint8_t bytes[kIpxHeaderSize] = {};
    WriteIpxHeader(header, bytes);
    return send(m_socket.Get(), bytes, sizeof bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
}

bool DosboxTransport::FromHub(const sockaddr_in& from) const {
    return from.sin_family == AF_INET && from.sin_addr.s_addr == m_hub.sin_addr.s_addr &&
           from.sin_port == m_hub.sin_port;
}

TransportPoll DosboxTransport::Fail(TOLVSIPX_STATUS status) {
    m_failure = status;
    return TransportPoll::Failed;
}

TOLVSIPX_STATUS DosboxTransport::SendServiceQuery() {
    if (m_failure)
        return m_failure;
    std::uint8_t packet[kServiceQueryLength];
    BuildServiceQuery(m_node, packet);
    if (send(m_socket.Get(), packet, sizeof packet, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet))
        return TOLVSIPX_STATUS_SUCCESS;
    if (errno == ECONNREFUSED)
        return m_failure = TOLVSIPX_STATUS_HUB_GONE;
    // A full send buffer or a passing shortage: the datagram is lost, as the
    // network may lose it; the transport itself still works.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == ENOMEM
               ? TOLVSIPX_STATUS_OUT_OF_RESOURCES
               : TOLVSIPX_STATUS_SYSTEM_ERROR;
}

std::vector<int> DosboxTransport::Descriptors() const { return {m_socket.Get(), m_timer.Get()}; }

void DosboxTransport::ServiceTimer() {
    std::uint64_t expirations = 0;
    if (::read(m_timer.Get(), &expirations, sizeof expirations) <= 0)
        return;
    if (m_hubEchoes && MonotonicNs() - m_lastHeardNs > kMissedKeepalives * m_keepaliveNs) {
        m_failure = TOLVSIPX_STATUS_HUB_GONE;
        return;
    }
    if (!SendHeader(EchoAddress(m_node)) && errno == ECONNREFUSED)
        m_failure = TOLVSIPX_STATUS_HUB_GONE;
}

TransportPoll DosboxTransport::Next(int& linkType, PacketBytes& frame) {
    if (m_failure)
        return TransportPoll::Failed;
    // Bounded, so that a flood of tunnel chatter cannot hold the caller.
    for (int round = 0; round < 64; ++round) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = recvfrom(m_socket.Get(), m_buffer, sizeof m_buffer, 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == ECONNREFUSED)
                return Fail(TOLVSIPX_STATUS_HUB_GONE);
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                ServiceTimer();
                return m_failure ? TransportPoll::Failed : TransportPoll::Nothing;
            }
            continue;
        }
        if (!FromHub(from))
            continue;  // a stranger, whatever its IPX header claims
        m_lastHeardNs = MonotonicNs();
        IpxPacket packet;
        const PacketBytes bytes(m_buffer, static_cast<std::size_t>(received));
        if (ParseIpxPacket(bytes, packet) != FrameResult::Ipx)
            continue;
        const bool toUs = std::memcmp(packet.destination.node.data(), m_node, sizeof m_node) == 0;
        const bool broadcast = packet.destination.node == kBroadcastNode;
        if (!toUs && !broadcast)
            continue;
        const bool fromUs = std::memcmp(packet.source.node.data(), m_node, sizeof m_node) == 0;
        if (IsEchoSocket(packet.destination)) {
            if (toUs && fromUs) {
                m_hubEchoes = true;  // our keepalive came back
            } else if (broadcast && !fromUs) {
                IpxAddress sender = packet.source;
                sender.socket = kEchoSocket;
                SendHeader(sender);  // the ping's answer, a unicast on socket 2
            }
            continue;
        }
        linkType = kLinkTypeBareIpx;
        frame = bytes;
        return TransportPoll::Frame;
    }
    return TransportPoll::Nothing;
}

}  // namespace ipx
