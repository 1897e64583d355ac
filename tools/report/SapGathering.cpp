#include "tools/report/SapGathering.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include <poll.h>

#include "gather/SapReceiver.h"
#include "ipx/TolvSipxStatus.h"
#include "tools/common/StopSignal.h"

namespace report {

namespace {

using Clock = std::chrono::steady_clock;

// While datagrams keep coming the loop never waits, and stop signals stay
// blocked: it looks for them this often, and at the deadline on every pass.
constexpr auto kSignalLookInterval = std::chrono::milliseconds(1);

// How long ppoll() may sleep: until the deadline, or without limit.
bool WaitTime(const std::optional<Clock::time_point>& deadline, timespec& wait, bool& unlimited) {
    unlimited = !deadline;
    if (unlimited)
        return true;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    wait.tv_sec = static_cast<time_t>(ns / 1000000000);
    wait.tv_nsec = static_cast<long>(ns % 1000000000);
    return true;
}

// While the open waits on the network (a hub's host name being looked up,
// the hub's answer to the registration), a stop signal and the deadline end
// the wait as they end the gathering.
struct OpenWait {
    const tools::StopSignal& stop;
    const std::optional<Clock::time_point>& deadline;
};

int WaitWhileOpening(int descriptor, int timeoutMs, void* context) {
    const auto* wait = static_cast<const OpenWait*>(context);
    timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000};
    bool unlimited = false;
    timespec untilDeadline{};
    if (!WaitTime(wait->deadline, untilDeadline, unlimited))
        return 0;
    if (!unlimited && (untilDeadline.tv_sec < limit.tv_sec ||
                       (untilDeadline.tv_sec == limit.tv_sec && untilDeadline.tv_nsec < limit.tv_nsec)))
        limit = untilDeadline;
    pollfd entry{descriptor, POLLIN, 0};
    ppoll(&entry, 1, &limit, wait->stop.WaitMask());
    return wait->stop.Requested() ? 0 : 1;
}

}  // namespace

GatherResult GatherForReport(const GatherLimits& limits, const tools::StopSignal& stop,
                             const gather::ScanDatagram& scan) {
    GatherResult result;
    std::optional<Clock::time_point> deadline;
    if (limits.seconds)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*limits.seconds));

    using Received = gather::SapReceiver::Received;
    using Step = gather::SapReceiver::Step;
    gather::SapReceiver receiver;
    const OpenWait openWait{stop, deadline};
    if (!receiver.Open(&WaitWhileOpening, const_cast<OpenWait*>(&openWait))) {
        const gather::SapReceiver::Failure& failure = receiver.LastFailure();
        // Refused at the open: nothing was gathered. A first receive that
        // cannot be posted is a transport failing.
        return {failure.step == Step::Post ? GatherEnd::TransportFailed : GatherEnd::OpenFailed,
                failure.status, gather::StepCall(failure.step), 0, failure.text};
    }

    Clock::time_point lastSignalLook = Clock::now();
    while (result.end == GatherEnd::Finished && !stop.Requested()) {
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline)
            break;
        if (now - lastSignalLook >= kSignalLookInterval) {
            lastSignalLook = now;
            if (stop.TakePending())
                break;
        }
        const Received received = receiver.Next();
        if (received == Received::Datagram) {
            if (!scan(receiver.Datagram()))
                result = {GatherEnd::OutOfMemory, 0, "scan"};
            continue;
        }
        if (received == Received::Failed) {
            const gather::SapReceiver::Failure& failure = receiver.LastFailure();
            // A FIFO or standard input shows whether it holds a capture only
            // once its writer sends something: before any frame, so nothing
            // was gathered, as when a file is refused at open.
            const bool refused =
                failure.step == Step::Check && (failure.status == TOLVSIPX_STATUS_NOT_A_CAPTURE ||
                                                failure.status == TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE);
            result = {refused ? GatherEnd::OpenFailed : GatherEnd::TransportFailed, failure.status,
                      gather::StepCall(failure.step), 0, failure.text};
            break;
        }
        // A file: capture (a file, a FIFO, standard input) ends when its writer
        // is done and every frame has been taken.
        if (received == Received::Ended)
            break;
        timespec wait{};
        bool unlimited = false;
        if (!WaitTime(deadline, wait, unlimited))
            break;
        pollfd entry{receiver.Descriptor(), POLLIN, 0};
        const int ready = ppoll(&entry, 1, unlimited ? nullptr : &wait, stop.WaitMask());
        if (ready < 0 && errno != EINTR) {
            result = {GatherEnd::TransportFailed, TOLVSIPX_STATUS_SYSTEM_ERROR, "ppoll"};
            break;
        }
    }
    result.kernelDrops = receiver.KernelDrops();
    return result;
}

}  // namespace report
