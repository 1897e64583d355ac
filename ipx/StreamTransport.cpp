#include "ipx/StreamTransport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>

#include "ipx/IpxFrame.h"
#include "ipx/TolvSipxStatus.h"

namespace ipx {

namespace {

// Frames waiting for the caller, at most: a burst of tens of thousands of SAP
// datagrams fits; beyond it the reader stops reading and the writer waits.
constexpr std::size_t kQueueBytes = 64u << 20;
// The reader hands frames over at least this often while a burst lasts.
constexpr std::size_t kPublishBytes = 256u << 10;
// stdio buffer of the stream: one read() takes many frames.
constexpr std::size_t kReadBuffer = 256u << 10;

// Each queued record: the frame's length (32 bits), its capture stamp
// (nanoseconds since the epoch, 64 bits), then its bytes.
constexpr std::size_t kRecordHead = sizeof(std::uint32_t) + sizeof(std::int64_t);

// The reader is opened for nanosecond stamps, so tv_usec holds nanoseconds;
// stamps beyond 64-bit nanoseconds stick at the end of the range.
std::int64_t StampNs(const timeval& stamp) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(stamp.tv_sec), std::int64_t{1000000000}, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::int64_t>(stamp.tv_usec), &ns))
        return stamp.tv_sec > 0 ? std::numeric_limits<std::int64_t>::max()
                                : std::numeric_limits<std::int64_t>::min();
    return ns;
}

void DrainEventFd(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

void SignalEventFd(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// What libpcap's reads go through on the reader thread.
struct Cookie {
    StreamTransport* self;
    int stream;
    int stop;
    std::vector<std::uint8_t>* pending;  // frames read but not yet handed over
    bool stopped = false;
};

}  // namespace

StreamTransport::~StreamTransport() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_roomFreed.notify_all();
    if (m_stop.Valid())
        SignalEventFd(m_stop.Get());
    if (m_reader.joinable())
        m_reader.join();
}

TOLVSIPX_STATUS StreamTransport::Open(util::UniqueFd fd, std::unique_ptr<StreamTransport>& transport) {
    std::unique_ptr<StreamTransport> self(new (std::nothrow) StreamTransport);
    if (!self)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    self->m_ready.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    self->m_stop.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!self->m_ready.Valid() || !self->m_stop.Valid())
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    self->m_stream = std::move(fd);
    try {
        self->m_reader = std::thread(&StreamTransport::ReadStream, self.get());
    } catch (const std::exception&) {
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    transport = std::move(self);
    return TOLVSIPX_STATUS_SUCCESS;
}

ssize_t StreamTransport::ReadCookie(void* opaque, char* buffer, size_t size) {
    auto* cookie = static_cast<Cookie*>(opaque);
    if (cookie->stopped)
        return 0;
    pollfd fds[2] = {{cookie->stream, POLLIN, 0}, {cookie->stop, POLLIN, 0}};
    // Everything that was ready has been read: hand it over before waiting.
    if (!cookie->pending->empty() && poll(fds, 1, 0) == 0)
        cookie->self->Publish(*cookie->pending);
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (fds[1].revents) {
            cookie->stopped = true;
            return 0;  // seen by libpcap as the end of the stream
        }
        const ssize_t got = ::read(cookie->stream, buffer, size);
        if (got >= 0)
            return got;
        if (errno != EAGAIN && errno != EINTR)
            return -1;
    }
}

int StreamTransport::CloseCookie(void* opaque) {
    auto* cookie = static_cast<Cookie*>(opaque);
    const int result = ::close(cookie->stream);
    delete cookie;
    return result;
}

void StreamTransport::Publish(std::vector<std::uint8_t>& pending) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_roomFreed.wait(guard, [&] { return m_stopping || m_queued.size() < kQueueBytes; });
    if (m_stopping)
        return;
    if (m_queued.empty())
        m_queued.swap(pending);  // the caller's emptied batch comes back this way
    else
        m_queued.insert(m_queued.end(), pending.begin(), pending.end());
    pending.clear();
    if (m_consumerWaiting) {
        m_consumerWaiting = false;
        SignalEventFd(m_ready.Get());
    }
}

void StreamTransport::Finish(TOLVSIPX_STATUS failure, std::string failureText) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamDone = true;
    m_streamFailure = failure;
    m_streamFailureText = std::move(failureText);
    m_consumerWaiting = false;
    SignalEventFd(m_ready.Get());
}

void StreamTransport::ReadStream() {
    std::vector<std::uint8_t> pending;
    auto* cookie = new (std::nothrow) Cookie{this, m_stream.Get(), m_stop.Get(), &pending};
    FILE* file =
        cookie ? fopencookie(cookie, "rb", cookie_io_functions_t{ReadCookie, nullptr, nullptr, CloseCookie})
               : nullptr;
    if (!file) {
        delete cookie;
        Finish(TOLVSIPX_STATUS_OUT_OF_RESOURCES);
        return;
    }
    m_stream.Release();  // the FILE closes it now
    setvbuf(file, nullptr, _IOFBF, kReadBuffer);

    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, error);
    if (!handle) {
        const bool stopped = cookie->stopped;
        std::fclose(file);
        if (!stopped)
            Finish(TOLVSIPX_STATUS_NOT_A_CAPTURE, error);
        return;
    }
    const int linkType = pcap_datalink(handle);
    if (!IsSupportedLinkType(linkType)) {
        pcap_close(handle);
        Finish(TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queuedLinkType = linkType;
    }

    TOLVSIPX_STATUS failure = TOLVSIPX_STATUS_SUCCESS;
    std::string failureText;
    try {
        for (;;) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const int result = pcap_next_ex(handle, &header, &data);
            if (result != 1) {
                // A broken record is a failure; the stream's end (or a stop) is not.
                if (result == PCAP_ERROR && !cookie->stopped) {
                    failure = TOLVSIPX_STATUS_CAPTURE_DAMAGED;
                    failureText = pcap_geterr(handle);
                }
                break;
            }
            const std::uint32_t length = header->caplen;
            const std::int64_t stamp = StampNs(header->ts);
            const std::size_t at = pending.size();
            pending.resize(at + kRecordHead + length);
            std::memcpy(pending.data() + at, &length, sizeof length);
            std::memcpy(pending.data() + at + sizeof length, &stamp, sizeof stamp);
            std::memcpy(pending.data() + at + kRecordHead, data, length);
            if (pending.size() >= kPublishBytes)
                Publish(pending);
        }
    } catch (const std::bad_alloc&) {
        failure = TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    const bool stopped = cookie->stopped;
    pcap_close(handle);
    if (stopped)
        return;
    if (!pending.empty())
        Publish(pending);
    Finish(failure, std::move(failureText));
}

TransportPoll StreamTransport::Next(int& linkType, PacketBytes& frame) {
    if (m_failure)
        return TransportPoll::Failed;
    if (m_takenOffset >= m_taken.size()) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_queued.empty()) {
            m_taken.swap(m_queued);
            m_queued.clear();
            m_takenOffset = 0;
            m_linkType = m_queuedLinkType;
            m_roomFreed.notify_one();
            // Readable while frames are left, so that a caller who stops taking
            // them part way (other traffic) still comes back for the rest.
            SignalEventFd(m_ready.Get());
        } else {
            DrainEventFd(m_ready.Get());
            if (m_streamDone) {
                m_failure = m_streamFailure;
                m_failureText.swap(m_streamFailureText);
                if (m_failure)
                    return TransportPoll::Failed;
                m_ended = true;
            } else {
                m_consumerWaiting = true;
            }
            return TransportPoll::Nothing;
        }
    }
    std::uint32_t length = 0;
    std::memcpy(&length, m_taken.data() + m_takenOffset, sizeof length);
    std::memcpy(&m_frameTimeNs, m_taken.data() + m_takenOffset + sizeof length, sizeof m_frameTimeNs);
    frame = PacketBytes(m_taken.data() + m_takenOffset + kRecordHead, length);
    m_takenOffset += kRecordHead + length;
    linkType = m_linkType;
    return TransportPoll::Frame;
}

}  // namespace ipx
