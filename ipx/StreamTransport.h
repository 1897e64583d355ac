#pragma once

// Frames from a pcap or pcapng stream on a pipe, a FIFO or standard input.
//
// A stream may stay silent for ever (a FIFO that never gets a writer, a
// capture helper on a quiet network), and libpcap reads it with blocking
// fread() calls. So a reader thread of the transport's own does all reading:
// it drains every frame that is ready into a bounded queue and signals an
// eventfd, while Next() only takes frames from the queue and never blocks.
// The thread waits in poll() on the stream and on a stop eventfd, so that the
// destructor can always end it at once, whatever the writer does.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipx/Transport.h"
#include "util/UniqueFd.h"

namespace ipx {

class StreamTransport : public Transport {
public:
    ~StreamTransport() override;

    // Takes over fd (nonblocking or not) and starts reading it. Whether the
    // stream holds a capture is learnt later: Next() then fails with
    // NOT_A_CAPTURE or UNSUPPORTED_LINK_TYPE.
    static TOLVSIPX_STATUS Open(util::UniqueFd fd, std::unique_ptr<StreamTransport>& transport);

    TransportPoll Next(int& linkType, PacketBytes& frame) override;
    std::vector<int> Descriptors() const override { return {m_ready.Get()}; }
    TOLVSIPX_STATUS Failure() const override { return m_failure; }
    std::string FailureText() const override { return m_failureText; }
    // The writer closed the stream and every frame has been taken.
    bool Ended() const override { return m_ended; }
    std::int64_t FrameTimeNs() const override { return m_frameTimeNs; }

private:
    StreamTransport() = default;
    void ReadStream();
    void Publish(std::vector<std::uint8_t>& pending);
    void Finish(TOLVSIPX_STATUS failure, std::string failureText = {});
    // libpcap's reads, on the reader thread.
    static ssize_t ReadCookie(void* cookie, char* buffer, size_t size);
    static int CloseCookie(void* cookie);

    util::UniqueFd m_stream;  // handed to the reader thread's FILE at start
    util::UniqueFd m_ready;   // eventfd: readable when Next() has something to do
    util::UniqueFd m_stop;    // eventfd: wakes the reader thread to end it
    std::thread m_reader;

    // Shared with the reader thread, under m_lock. Each record is a 32-bit
    // length and a 64-bit capture stamp followed by the frame's bytes.
    std::mutex m_lock;
    std::condition_variable m_roomFreed;
    std::vector<std::uint8_t> m_queued;
    int m_queuedLinkType = 0;
    bool m_streamDone = false;
    TOLVSIPX_STATUS m_streamFailure = 0;
    std::string m_streamFailureText;
    bool m_consumerWaiting = false;
    bool m_stopping = false;

    // The caller's side only: the batch being handed out.
    std::vector<std::uint8_t> m_taken;
    std::size_t m_takenOffset = 0;
    std::int64_t m_frameTimeNs = kNoFrameTime;
    int m_linkType = 0;
    bool m_ended = false;
    TOLVSIPX_STATUS m_failure = 0;
    std::string m_failureText;
};

}  // namespace ipx
