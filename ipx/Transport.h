#pragma once

// What a socket needs from the network underneath it: the next frame, when
// there is one, and descriptors to wait on.

#include <cstdint>
#include <string>
#include <vector>

#include "ipx/PacketBytes.h"
#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"

namespace ipx {

enum class TransportPoll { Frame, Nothing, Failed };

// What a transport that refuses to open says about it in its own words
// (libpcap's message for a file it cannot take as a capture), kept for
// TolvSipxGetOpenErrorText until the next open.
void NoteOpenFailureText(const char* text);

class Transport {
public:
    virtual ~Transport() = default;

    // Never blocks. Frame: linkType and frame are set, and the bytes stay valid
    // until the next call. Nothing: no frame now (wait on the descriptors).
    // Failed: the transport is dead for good; Failure() says why.
    virtual TransportPoll Next(int& linkType, PacketBytes& frame) = 0;

    // Descriptors that become readable when Next() may have something to do.
    virtual std::vector<int> Descriptors() const = 0;

    virtual TOLVSIPX_STATUS Failure() const = 0;

    // The words of the layer underneath for the failure, when it has some
    // (libpcap's message for a capture it cannot read on); empty otherwise.
    virtual std::string FailureText() const { return {}; }

    // True once nothing will ever arrive again (a capture read to its end, its
    // every frame taken); then Next() answers Nothing.
    virtual bool Ended() const { return false; }

    // Frames the kernel dropped because they came faster than they were taken.
    virtual std::uint64_t KernelDrops() { return 0; }

    // When the frame that Next() handed over last was captured, in nanoseconds
    // since the Unix epoch, as its capture stamped it; kNoFrameTime when the
    // transport has no stamps of its own (the library then takes the time of
    // receipt).
    static constexpr std::int64_t kNoFrameTime = -1;
    virtual std::int64_t FrameTimeNs() const { return kNoFrameTime; }

    // Puts one SAP General Service Query for every type on the network (see
    // ipx/ServiceQuery.h). A transport that only reads answers CANNOT_SEND.
    // A failure that means the transport is dead also makes Failure() answer
    // it, so that the socket learns it as from Next().
    virtual TOLVSIPX_STATUS SendServiceQuery() { return TOLVSIPX_STATUS_CANNOT_SEND; }
};

}  // namespace ipx
