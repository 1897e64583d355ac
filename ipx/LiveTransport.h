#pragma once

// Live capture from an interface (or `any`) through the capture helper,
// zorvik-capture: the helper alone holds the capture capability; it streams
// the interface's IPX frames over a pipe, which a stream transport reads
// without ever blocking the caller. The helper is looked for beside the
// running program first, then along PATH.

#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

#include "ipx/LinkWatch.h"
#include "ipx/StreamTransport.h"
#include "ipx/Transport.h"
#include "util/UniqueFd.h"

namespace ipx {

class LiveTransport : public Transport {
public:
    ~LiveTransport() override;

    static TOLVSIPX_STATUS Open(const std::string& interfaceName, std::unique_ptr<Transport>& transport);

    TransportPoll Next(int& linkType, PacketBytes& frame) override;
    std::int64_t FrameTimeNs() const override;
    std::vector<int> Descriptors() const override;
    TOLVSIPX_STATUS Failure() const override { return m_failure; }
    std::uint64_t KernelDrops() override;
    // Asks the helper for its one query; CANNOT_SEND on `any`, where it sends nothing.
    TOLVSIPX_STATUS SendServiceQuery() override;

private:
    explicit LiveTransport(const std::string& interfaceName)
        : m_interface(interfaceName), m_link(interfaceName) {}
    TOLVSIPX_STATUS Start(const std::string& interfaceName);
    TOLVSIPX_STATUS HelperEnded();
    std::string HelperMessage();
    bool ReadStats(int timeoutMs);

    std::string m_interface;
    pid_t m_helper = -1;
    util::UniqueFd m_requests;  // the helper's standard input: where it reads query requests
    util::UniqueFd m_messages;  // the helper's standard error: its statistics lines
    std::string m_messageText;
    std::unique_ptr<StreamTransport> m_stream;
    LinkWatch m_link;
    TOLVSIPX_STATUS m_failure = 0;
    std::uint64_t m_drops = 0;
};

}  // namespace ipx
