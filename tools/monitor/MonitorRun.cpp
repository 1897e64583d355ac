#include "tools/monitor/MonitorRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <poll.h>

#include "gather/SapReceiver.h"
#include "ipx/TolvSipxStatus.h"
#include "sap/SapDatagram.h"
#include "sap/SapWire.h"
#include "tools/common/StopSignal.h"
#include "tools/common/ToolVersion.h"
#include "tools/monitor/EventFormat.h"
#include "tools/monitor/EventLog.h"
#include "tools/monitor/HangupSignal.h"
#include "util/BigEndian.h"

namespace monitor {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerSecond = 1000000000;
// Datagrams taken in one go before the loop looks at signals, timers and
// the metrics server again, so that a storm never starves a scrape.
constexpr int kBatch = 256;
// Pauses between attempts to open a failed transport again: doubling from
// the first to the longest.
constexpr std::int64_t kFirstRetryNs = 1 * kNsPerSecond;
constexpr std::int64_t kLongestRetryNs = 60 * kNsPerSecond;
// A busy loop (a file: read at full speed) looks for signals this often.
constexpr std::int64_t kSignalLookNs = 1 * kNsPerMs;

// SAP operations that ask instead of announce: they name no services.

std::int64_t ClockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

std::int64_t MonoNow() { return ClockNs(CLOCK_MONOTONIC); }
std::int64_t WallNow() { return ClockNs(CLOCK_REALTIME); }

std::string FailureReason(const gather::SapReceiver::Failure& failure) {
    std::string reason = TolvSipxGetStatusText(failure.status);
    if (!failure.text.empty())
        reason += ": " + failure.text;
    reason += std::string(" (") + gather::StepCall(failure.step) + ")";
    return reason;
}

}  // namespace

struct MonitorRun::State {
    State(const RunSettings& runSettings, EventLog& eventLog)
        : settings(runSettings),
          log(eventLog),
          tracker(runSettings.limits,
                  [this](const ServiceEvent& event) { Write(FormatServiceEvent(event)); }) {}

    bool FileClock() const { return settings.kind == TOLVSIPX_TRANSPORT_FILE; }
    // A capture is read once: opened again it would start over from its first frame.
    bool Capture() const {
        return settings.kind == TOLVSIPX_TRANSPORT_FILE || settings.kind == TOLVSIPX_TRANSPORT_REPLAY;
    }

    void Write(const std::string& line) {
        if (writeFailed)
            return;
        std::string error;
        if (!log.Write(line, error)) {
            writeFailed = true;
            writeError = "cannot write the events to " +
                         (log.Path() == "-" ? "standard output" : log.Path()) + ": " + error;
        }
    }

    void TransportDown(const gather::SapReceiver::Failure& failure) {
        lastFailure = failure;
        if (Capture() && !everUp)
            return;  // a capture that cannot be opened ends the run with a message, nothing more
        if (!transportUp && everDown)
            return;  // told already: the retries that fail alike are not news
        transportUp = false;
        everDown = true;
        Write(FormatTransportDown(WallNow(), settings.transport, failure.status, FailureReason(failure)));
    }

    bool OpenTransport(const tools::StopSignal& stop);
    void HandleDatagram();
    void SendQuery();

    const RunSettings& settings;
    EventLog& log;
    ServiceTracker tracker;
    gather::SapReceiver receiver;
    LoopClient client;
    bool open = false;
    bool transportUp = false;
    bool everDown = false;
    bool everUp = false;
    bool writeFailed = false;
    bool queryFailed = false;
    std::string writeError;
    gather::SapReceiver::Failure lastFailure;
    std::uint64_t datagrams = 0;
    std::uint64_t dropsBefore = 0;  // kernel drops of transports opened before this one
    // The last count the open transport gave: a dead one gives none, and the
    // counter must not fall when a helper is replaced.
    std::uint64_t dropsSeen = 0;
    std::int64_t retryDelayNs = kFirstRetryNs;
    std::int64_t retryAt = 0;
    std::int64_t nextQuery = 0;
    std::int64_t fileClock = 0;  // the capture's time so far (file:)
};

namespace {

// While a DOSBox hub is asked to register us, a stop request still ends the wait.
int WaitForOpen(int descriptor, int timeoutMs, void* context) {
    const auto* stop = static_cast<const tools::StopSignal*>(context);
    pollfd entry{descriptor, POLLIN, 0};
    const timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * kNsPerMs};
    ppoll(&entry, 1, &wait, stop->WaitMask());
    return stop->Requested() ? 0 : 1;
}

}  // namespace

bool MonitorRun::State::OpenTransport(const tools::StopSignal& stop) {
    if (!receiver.Open(&WaitForOpen, const_cast<tools::StopSignal*>(&stop))) {
        TransportDown(receiver.LastFailure());
        return false;
    }
    open = true;
    everUp = true;
    if (!transportUp && everDown)
        Write(FormatTransportUp(WallNow(), settings.transport));
    transportUp = true;
    if (settings.query) {
        nextQuery = MonoNow();
        SendQuery();
    }
    return true;
}

void MonitorRun::State::SendQuery() {
    const std::int64_t interval = std::max<std::int64_t>(settings.limits.agingNs / 3, kNsPerSecond);
    nextQuery += interval;
    const TOLVSIPX_STATUS status = receiver.SendServiceQuery();
    if (status < 0 && !queryFailed) {
        // Said once: a transport that cannot send now will not learn it later.
        queryFailed = true;
        std::fprintf(stderr, "zorvik-monitor: cannot send a service query on %s: %s\n",
                     settings.transport.c_str(), TolvSipxGetStatusText(status));
    }
}

void MonitorRun::State::HandleDatagram() {
    ++datagrams;
    retryDelayNs = kFirstRetryNs;  // the transport works: a later failure starts the pauses afresh
    const std::uint8_t* buffer = receiver.Datagram();
    const std::uint16_t operation = util::ReadBigEndian16(buffer);
    if (operation == sap::kSapGeneralQuery || operation == sap::kSapNearestQuery)
        return;
    std::int64_t mono = 0;
    std::int64_t wall = 0;
    if (FileClock()) {
        // The capture's own stamps are the clock; one that goes back counts as the last.
        const std::int64_t stamp = receiver.DatagramTimeNs();
        fileClock = std::max(fileClock, stamp);
        mono = wall = fileClock;
    } else {
        mono = MonoNow();
        wall = WallNow();
    }
    sap::SapEntry entries[sap::kSlotCount];
    std::size_t count = 0;
    for (std::size_t k = 0; k < sap::kSlotCount; ++k) {
        entries[count] = sap::DecodeSlot(sap::SlotAt(buffer, k));
        if (!entries[count].name.empty())
            ++count;
    }
    tracker.Hear(std::span<const sap::SapEntry>(entries, count), mono, wall);
}

MonitorRun::MonitorRun(const RunSettings& settings, EventLog& log) : m_state(new State(settings, log)) {}

MonitorRun::~MonitorRun() = default;

void MonitorRun::SetLoopClient(LoopClient client) { m_state->client = std::move(client); }

void MonitorRun::Fill(MetricsSnapshot& snapshot) {
    State& s = *m_state;
    s.tracker.Fill(snapshot);
    snapshot.datagrams = s.datagrams;
    if (s.open)
        s.dropsSeen = std::max(s.dropsSeen, s.receiver.KernelDrops());
    snapshot.kernelDrops = s.dropsBefore + s.dropsSeen;
    snapshot.untrackedServices = s.tracker.Untracked();
    snapshot.transportUp = s.transportUp;
    snapshot.version = tools::ZorvikVersion();
}

RunEnd MonitorRun::Run() {
    State& s = *m_state;
    const tools::StopSignal stop;
    HangupSignal hangup;
    sigset_t waitMask = *stop.WaitMask();
    HangupSignal::Allow(waitMask);

    const std::int64_t started = MonoNow();
    std::optional<std::int64_t> deadline;
    if (s.settings.durationNs)
        deadline = started + *s.settings.durationNs;

    if (!s.OpenTransport(stop)) {
        if (s.Capture())
            return {1, "cannot read " + s.settings.transport + ": " + FailureReason(s.lastFailure)};
        s.retryAt = MonoNow() + s.retryDelayNs;
    }
    std::int64_t lastSignalLook = MonoNow();
    while (!stop.Requested() && !s.writeFailed) {
        if (hangup.Take()) {
            std::string error;
            if (!s.log.Reopen(error))
                return {1, "cannot reopen the events file " + s.log.Path() + ": " + error};
        }
        bool busy = false;
        if (s.open) {
            int taken = 0;
            for (; taken < kBatch && !s.writeFailed; ++taken) {
                const gather::SapReceiver::Received received = s.receiver.Next();
                if (received == gather::SapReceiver::Received::Datagram) {
                    s.HandleDatagram();
                    continue;
                }
                if (received == gather::SapReceiver::Received::Ended)
                    return {s.writeFailed ? 1 : 0, s.writeError};
                if (received == gather::SapReceiver::Received::Failed) {
                    s.open = false;
                    s.dropsBefore += std::max(s.dropsSeen, s.receiver.KernelDrops());
                    s.dropsSeen = 0;
                    s.TransportDown(s.receiver.LastFailure());
                    if (s.Capture())
                        return {1, "cannot read " + s.settings.transport +
                                       " to its end: " + FailureReason(s.lastFailure)};
                    s.retryAt = MonoNow() + s.retryDelayNs;
                    s.retryDelayNs = std::min(s.retryDelayNs * 2, kLongestRetryNs);
                }
                break;
            }
            busy = taken == kBatch;
        } else if (MonoNow() >= s.retryAt) {
            if (!s.OpenTransport(stop)) {
                s.retryAt = MonoNow() + s.retryDelayNs;
                s.retryDelayNs = std::min(s.retryDelayNs * 2, kLongestRetryNs);
            }
            continue;
        }
        if (s.writeFailed)
            break;

        const std::int64_t now = MonoNow();
        if (deadline && now >= *deadline)
            break;
        if (!s.FileClock())
            s.tracker.Advance(now, WallNow());
        if (s.settings.query && s.open && now >= s.nextQuery)
            s.SendQuery();
        if (busy) {
            // Signals stay blocked while the loop never waits: look for them now and then.
            if (now - lastSignalLook >= kSignalLookNs) {
                lastSignalLook = now;
                if (stop.TakePending())
                    break;
                if (s.client.run)
                    s.client.run();
            }
            continue;
        }

        // Nothing more now: sleep until a datagram, a timer or a signal.
        std::optional<std::int64_t> wake = deadline;
        const auto sooner = [&wake](std::int64_t when) {
            if (!wake || when < *wake)
                wake = when;
        };
        if (!s.FileClock()) {
            if (const std::optional<std::int64_t> due = s.tracker.NextDue())
                sooner(*due);
        }
        if (s.settings.query && s.open)
            sooner(s.nextQuery);
        if (!s.open)
            sooner(s.retryAt);
        const int clientFd = s.client.descriptor ? s.client.descriptor() : -1;
        if (s.client.timeoutMs) {
            const int ms = s.client.timeoutMs();
            if (ms >= 0)
                sooner(now + ms * kNsPerMs);
        }
        pollfd entries[2];
        nfds_t count = 0;
        if (s.open)
            entries[count++] = {s.receiver.Descriptor(), POLLIN, 0};
        if (clientFd >= 0)
            entries[count++] = {clientFd, POLLIN, 0};
        timespec wait{};
        if (wake) {
            // A little after the moment, so that what falls due is due when the loop looks.
            const std::int64_t left = std::max<std::int64_t>(*wake - now, 0) + kNsPerMs;
            wait.tv_sec = static_cast<time_t>(left / kNsPerSecond);
            wait.tv_nsec = static_cast<long>(left % kNsPerSecond);
        }
        const int ready = ppoll(entries, count, wake ? &wait : nullptr, &waitMask);
        if (ready < 0 && errno != EINTR)
            return {1, "cannot wait for the network: " + std::string(std::strerror(errno))};
        if (s.client.run)
            s.client.run();
        lastSignalLook = MonoNow();
    }
    if (s.writeFailed)
        return {1, s.writeError};
    return {0, {}};
}

}  // namespace monitor
