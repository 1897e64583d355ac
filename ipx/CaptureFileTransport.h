#pragma once

// Frames from a pcap or pcapng file, either as fast as they are taken or at
// the pace at which they were recorded. After the last frame the network is
// quiet: nothing more arrives and the descriptor stays unreadable. A record
// that cannot be read (cut short, damaged) fails the transport instead, with
// libpcap's words for it, after the frames before it.

#include <cstdint>
#include <memory>
#include <string>

#include "ipx/Transport.h"
#include "util/UniqueFd.h"

struct pcap;

namespace ipx {

class CaptureFileTransport : public Transport {
public:
    ~CaptureFileTransport() override;

    // Takes over fd, a regular file open for reading.
    static TOLVSIPX_STATUS Open(util::UniqueFd fd, bool paced, std::unique_ptr<Transport>& transport);

    TransportPoll Next(int& linkType, PacketBytes& frame) override;
    std::vector<int> Descriptors() const override;
    TOLVSIPX_STATUS Failure() const override { return m_failure; }
    std::string FailureText() const override { return m_failureText; }
    bool Ended() const override { return m_ended; }
    std::int64_t FrameTimeNs() const override { return m_frameTimeNs; }

private:
    CaptureFileTransport() = default;
    enum class Load { Frame, End, Failed };
    void ReachEnd();
    Load LoadFrame();
    void ArmTimer(std::int64_t dueNs);

    pcap* m_pcap = nullptr;
    int m_linkType = 0;
    bool m_paced = false;
    bool m_ended = false;
    TOLVSIPX_STATUS m_failure = 0;
    std::string m_failureText;
    // Readable while frames remain (an eventfd), or when the next frame is due (a timerfd).
    util::UniqueFd m_ready;
    // Pacing: the loaded frame not yet handed over, and the clock mapping.
    bool m_haveFrame = false;
    const std::uint8_t* m_frameData = nullptr;
    std::uint32_t m_frameLength = 0;
    std::int64_t m_frameTimeNs = 0;
    std::int64_t m_firstFrameNs = 0;
    std::int64_t m_startNs = 0;
    std::int64_t m_lastDueNs = 0;
    bool m_started = false;
};

}  // namespace ipx
