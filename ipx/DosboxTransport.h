#pragma once

// Client of a DOSBox-compatible IPX-over-UDP hub: each UDP payload is one
// whole IPX packet. Registers at open and takes the node the hub assigns,
// answers the hub's pings, and accepts datagrams from the hub's address and
// port only. A keepalive sent to our own node comes back through the hub; a
// hub that used to echo it and falls silent, or a refused send, means the
// hub has gone.

#include <cstdint>
#include <memory>
#include <string>

#include <netinet/in.h>

#include "ipx/IpxFrame.h"
#include "ipx/Transport.h"
#include "util/UniqueFd.h"

namespace ipx {

// The caller's wait while the hub's answer is awaited (see TolvSipxSetWaitHook).
struct WaitHook {
    TolvSipxWaitHook function = nullptr;
    void* context = nullptr;
};

class DosboxTransport : public Transport {
public:
    static TOLVSIPX_STATUS Open(const std::string& host, std::uint16_t port, std::uint32_t registrationMs,
                                std::uint32_t keepaliveMs, std::unique_ptr<Transport>& transport,
                                const WaitHook& wait = {});

    TransportPoll Next(int& linkType, PacketBytes& frame) override;
    std::vector<int> Descriptors() const override;
    TOLVSIPX_STATUS Failure() const override { return m_failure; }
    // One datagram to the hub, addressed to every node: the hub forwards it
    // to its other clients, and their answers come back to our node.
    TOLVSIPX_STATUS SendServiceQuery() override;

    const std::uint8_t* Node() const { return m_node; }

private:
    DosboxTransport() = default;
    // The hub's IPv4 address: host as written, or looked up off this thread
    // while the caller waits through its hook.
    static TOLVSIPX_STATUS ResolveHub(const std::string& host, const WaitHook& wait, in_addr& address);
    TOLVSIPX_STATUS RegisterWithHub(std::uint32_t registrationMs, const WaitHook& wait);
    bool SendHeader(const IpxAddress& destination);
    void ServiceTimer();
    bool FromHub(const sockaddr_in& from) const;
    TransportPoll Fail(TOLVSIPX_STATUS status);

    util::UniqueFd m_socket;
    util::UniqueFd m_timer;
    sockaddr_in m_hub{};
    std::uint8_t m_node[6] = {};
    std::int64_t m_keepaliveNs = 0;
    std::int64_t m_lastHeardNs = 0;
    bool m_hubEchoes = false;
    TOLVSIPX_STATUS m_failure = 0;
    // Largest UDP payload; the hub cuts packets well below this.
    std::uint8_t m_buffer[65536];
};

}  // namespace ipx
