#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ipx/TolvSipx.h"
#include "sap/SapDatagram.h"

namespace gather {

// Feeds one received datagram (Datagram()) into a service table; false when a
// record could not be created. Both gathering loops take one.
using ScanDatagram = std::function<bool(const std::uint8_t* datagram)>;

// Receives SAP datagrams on socket 0452 through the IPX library: the one
// receive path of the window and of zorvik-report. It never blocks and never
// waits; the caller waits on Descriptor() in its own way (a message loop, or
// ppoll() with a signal mask). Whatever Open() opened is freed and closed when
// the receiver goes, also when an exception unwinds.
class SapReceiver {
public:
    enum class Received {
        Datagram,  // Datagram() holds it
        Pending,   // nothing yet: wait on Descriptor()
        Ended,     // a file: capture was read to its end; nothing more will come
        Failed,    // LastFailure() says which step and why
    };

    // The library call that failed.
    enum class Step { Open, Allocate, Post, Repost, Check };

    struct Failure {
        Step step = Step::Open;
        TOLVSIPX_STATUS status = 0;
        std::string text;  // the transport's own words for it (libpcap's), often none
    };

    SapReceiver() = default;
    ~SapReceiver();
    SapReceiver(const SapReceiver&) = delete;
    SapReceiver& operator=(const SapReceiver&) = delete;

    // Opens the socket on the library's transport (the one TOLVSIPX names,
    // or that the program named with TolvSipxSetTransport), allocates the
    // control block and posts the first receive. hook, when given, stands in
    // for the library's own sleep while the open waits on the network (see
    // TolvSipxSetWaitHook), so that a window keeps working. false: LastFailure()
    // says why, and nothing stays open.
    bool Open(TolvSipxWaitHook hook = nullptr, void* context = nullptr);

    // Reposts the receive for the datagram handed out before (so that stays
    // readable until this call), unless Repost() did already, then checks for
    // the next one. A failed repost is answered as Failed at Step::Repost; the
    // next call checks again.
    Received Next();

    // Posts the receive again for the datagram handed out (Datagram() may
    // change from here on), for a loop that wants a failure to repost said
    // before it does anything else; true when there was nothing to repost.
    // false: LastFailure() says why, at Step::Repost.
    bool Repost();

    // The datagram of the last Datagram answer: the SAP payload in
    // sap::kReceiveBufferSize bytes, zero after its end, entries that it cuts
    // short cleared.
    const std::uint8_t* Datagram() const { return m_buffer.data(); }

    // When the datagram of the last Datagram answer was captured, in
    // nanoseconds since the Unix epoch (TolvSipxGetReceivedTime: a capture's
    // own stamp, or the time of receipt); 0 when the library knows none.
    std::int64_t DatagramTimeNs() const { return m_datagramTimeNs; }

    // Asks the network for every service (a SAP General Service Query) through
    // TolvSipxSendServiceQuery; answers arrive as datagrams. Its status: a
    // file: or replay: capture answers CANNOT_SEND; not open: NO_SUCH_SOCKET.
    TOLVSIPX_STATUS SendServiceQuery();

    // Readable when Next() may have something new to say; -1 when not open.
    int Descriptor() const;

    const Failure& LastFailure() const { return m_failure; }

    // Frames that a live capture lost in the kernel so far (0 for the others).
    std::uint64_t KernelDrops() const;

private:
    void Close();
    Received Fail(Step step, TOLVSIPX_STATUS status, std::string text = {});

    std::array<std::uint8_t, sap::kReceiveBufferSize> m_buffer{};
    TolvSipxFragment m_fragment{m_buffer.data(), static_cast<std::uint32_t>(m_buffer.size())};
    std::uint32_t m_socket = 0;
    bool m_open = false;
    TolvSipxControlBlock* m_block = nullptr;
    std::int64_t m_datagramTimeNs = 0;
    bool m_handedOut = false;  // a datagram was handed out and its receive not yet posted again
    Failure m_failure;
};

// The library function behind a step, for messages: "TolvSipxOpenSocket", ...
const char* StepCall(SapReceiver::Step step);

}  // namespace gather
