#include "ipx/CaptureFileTransport.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>

#include <pcap/pcap.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include "ipx/IpxFrame.h"
#include "ipx/TolvSipxStatus.h"

namespace ipx {

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// A file may stamp its frames anywhere in 2^64 seconds, far beyond what
// nanoseconds in 64 bits can count: such times stick at the ends of the range
// (and so do sums and differences of them), which keeps their order.
std::int64_t ClampedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kLatest : kEarliest;
    return sum;
}

std::int64_t ClampedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? kLatest : kEarliest;
    return difference;
}

// The reader is opened for nanosecond stamps, so tv_usec holds nanoseconds.
std::int64_t StampNs(const timeval& stamp) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(stamp.tv_sec), kNsPerSecond, &ns))
        return stamp.tv_sec > 0 ? kLatest : kEarliest;
    return ClampedSum(ns, stamp.tv_usec);
}

void Drain(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace

CaptureFileTransport::~CaptureFileTransport() {
    if (m_pcap)
        pcap_close(m_pcap);
}

TOLVSIPX_STATUS CaptureFileTransport::Open(util::UniqueFd fd, bool paced,
                                           std::unique_ptr<Transport>& transport) {
    FILE* file = fdopen(fd.Get(), "rb");
    if (!file)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    fd.Release();
    char error[PCAP_ERRBUF_SIZE] = {};
    // pcap and pcapng alike; nanosecond stamps so that replay keeps fine pacing.
    pcap_t* handle = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, error);
    if (!handle) {
        std::fclose(file);
        NoteOpenFailureText(error);
        return TOLVSIPX_STATUS_NOT_A_CAPTURE;
    }
    std::unique_ptr<CaptureFileTransport> self(new (std::nothrow) CaptureFileTransport);
    if (!self) {
        pcap_close(handle);
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    self->m_pcap = handle;
    self->m_linkType = pcap_datalink(handle);
    if (!IsSupportedLinkType(self->m_linkType))
        return TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE;
    self->m_paced = paced;
    if (paced) {
        self->m_ready.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (self->m_ready.Valid())
            self->ArmTimer(0);  // the first frame is due at once
    } else {
        self->m_ready.Reset(eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC));
    }
    if (!self->m_ready.Valid())
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    transport = std::move(self);
    return TOLVSIPX_STATUS_SUCCESS;
}

std::vector<int> CaptureFileTransport::Descriptors() const { return {m_ready.Get()}; }

void CaptureFileTransport::ReachEnd() {
    m_ended = true;
    m_haveFrame = false;
    if (m_paced) {
        itimerspec off{};
        timerfd_settime(m_ready.Get(), 0, &off, nullptr);
    }
    Drain(m_ready.Get());
    pcap_close(m_pcap);
    m_pcap = nullptr;
}

CaptureFileTransport::Load CaptureFileTransport::LoadFrame() {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(m_pcap, &header, &data);
    if (result == PCAP_ERROR_BREAK)
        return Load::End;
    if (result != 1) {
        // Not the end: a record cut short, a damaged block, a packet of an
        // interface the file never described, or a read error.
        m_failure = TOLVSIPX_STATUS_CAPTURE_DAMAGED;
        try {
            m_failureText = pcap_geterr(m_pcap);
        } catch (const std::bad_alloc&) {
            m_failureText.clear();
        }
        ReachEnd();
        return Load::Failed;
    }
    m_frameData = data;
    m_frameLength = header->caplen;
    m_frameTimeNs = StampNs(header->ts);
    m_haveFrame = true;
    return Load::Frame;
}

void CaptureFileTransport::ArmTimer(std::int64_t dueNs) {
    itimerspec when{};
    if (dueNs <= 0) {
        when.it_value.tv_nsec = 1;  // in the past: fires at once
    } else {
        when.it_value.tv_sec = static_cast<time_t>(dueNs / kNsPerSecond);
        when.it_value.tv_nsec = static_cast<long>(dueNs % kNsPerSecond);
    }
    timerfd_settime(m_ready.Get(), TFD_TIMER_ABSTIME, &when, nullptr);
}

TransportPoll CaptureFileTransport::Next(int& linkType, PacketBytes& frame) {
    if (m_ended)
        return m_failure ? TransportPoll::Failed : TransportPoll::Nothing;
    if (!m_paced || !m_haveFrame) {
        switch (LoadFrame()) {
        case Load::Frame:
            break;
        case Load::End:
            ReachEnd();
            return TransportPoll::Nothing;
        case Load::Failed:
            return TransportPoll::Failed;
        }
    }
    if (!m_paced) {
        m_haveFrame = false;
        linkType = m_linkType;
        frame = PacketBytes(m_frameData, m_frameLength);
        return TransportPoll::Frame;
    }

    const std::int64_t now = MonotonicNs();
    if (!m_started) {
        m_started = true;
        m_startNs = now;
        m_firstFrameNs = m_frameTimeNs;
        m_lastDueNs = now;
    }
    std::int64_t due = ClampedSum(m_startNs, ClampedDifference(m_frameTimeNs, m_firstFrameNs));
    if (due < m_lastDueNs)
        due = m_lastDueNs;  // stamps that go backwards: deliver in file order, at once
    Drain(m_ready.Get());
    if (now < due) {
        ArmTimer(due);
        return TransportPoll::Nothing;
    }
    m_lastDueNs = due;
    m_haveFrame = false;
    ArmTimer(0);  // readable again so that the caller comes back for the next frame
    linkType = m_linkType;
    frame = PacketBytes(m_frameData, m_frameLength);
    return TransportPoll::Frame;
}

}  // namespace ipx
