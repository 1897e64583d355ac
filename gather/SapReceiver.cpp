#include "gather/SapReceiver.h"

#include <cstring>
#include <new>

#include "ipx/IpxHeader.h"
#include "ipx/TolvSipxStatus.h"
#include "util/BigEndian.h"

namespace gather {

namespace {

// The library's words, or none when it has none or there is no memory for them.
template <typename Query>
std::string LibraryText(Query query) {
    char text[512];
    if (query(text, sizeof text) != TOLVSIPX_STATUS_SUCCESS)
        return {};
    try {
        return text;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The wait hook is the library's for the open only, also when a handler run
// from the hook throws.
struct HookForOpen {
    HookForOpen(TolvSipxWaitHook hook, void* context) { TolvSipxSetWaitHook(hook, context); }
    ~HookForOpen() { TolvSipxSetWaitHook(nullptr, nullptr); }
    HookForOpen(const HookForOpen&) = delete;
    HookForOpen& operator=(const HookForOpen&) = delete;
};

}  // namespace

const char* StepCall(SapReceiver::Step step) {
    switch (step) {
    case SapReceiver::Step::Open:
        return "TolvSipxOpenSocket";
    case SapReceiver::Step::Allocate:
        return "TolvSipxAllocControlBlock";
    case SapReceiver::Step::Post:
    case SapReceiver::Step::Repost:
        return "TolvSipxReceiveDatagram";
    case SapReceiver::Step::Check:
        return "TolvSipxCheckCompletion";
    }
    return "";
}

SapReceiver::~SapReceiver() { Close(); }

void SapReceiver::Close() {
    if (m_block)
        TolvSipxFreeControlBlock(m_block);
    m_block = nullptr;
    if (m_open)
        TolvSipxCloseSocket(m_socket);
    m_open = false;
    m_handedOut = false;
}

SapReceiver::Received SapReceiver::Fail(Step step, TOLVSIPX_STATUS status, std::string text) {
    m_failure.step = step;
    m_failure.status = status;
    m_failure.text = std::move(text);
    return Received::Failed;
}

bool SapReceiver::Open(TolvSipxWaitHook hook, void* context) {
    Close();
    // The library takes the socket number in network byte order.
    std::uint8_t socketBytes[2];
    util::WriteBigEndian16(socketBytes, ipx::kSapSocket);
    std::uint16_t socketNumber;
    std::memcpy(&socketNumber, socketBytes, sizeof socketNumber);
    TOLVSIPX_STATUS status;
    {
        const HookForOpen waits(hook, context);
        status = TolvSipxOpenSocket(0, -1, &socketNumber, &m_socket);
    }
    if (status < 0) {
        Fail(Step::Open, status, LibraryText([](char* text, std::uint32_t size) {
                 return TolvSipxGetOpenErrorText(text, size);
             }));
        return false;
    }
    m_open = true;

    status = TolvSipxAllocControlBlock(4, 0, &m_block);
    if (status < 0) {
        m_block = nullptr;
        Close();
        Fail(Step::Allocate, status);
        return false;
    }
    m_block->socketHandle = m_socket;
    m_block->reserved = 0;
    m_block->fragmentCount = 1;
    m_block->fragments = &m_fragment;

    status = TolvSipxReceiveDatagram(m_block);
    if (status < 0) {
        Close();
        Fail(Step::Post, status);
        return false;
    }
    return true;
}

SapReceiver::Received SapReceiver::Next() {
    if (!m_block)
        return Fail(Step::Check, TOLVSIPX_STATUS_NO_RECEIVE_POSTED);
    if (!Repost())
        return Received::Failed;
    const TOLVSIPX_STATUS status = TolvSipxCheckCompletion(m_block);
    if (status == TOLVSIPX_STATUS_SUCCESS) {
        // Only the entries that the datagram holds whole are looked at.
        std::uint32_t length = 0;
        if (TolvSipxGetReceivedLength(m_block, &length) == TOLVSIPX_STATUS_SUCCESS)
            sap::ClearCutSlots(m_buffer.data(), length);
        if (TolvSipxGetReceivedTime(m_block, &m_datagramTimeNs) != TOLVSIPX_STATUS_SUCCESS)
            m_datagramTimeNs = 0;
        m_handedOut = true;
        return Received::Datagram;
    }
    if (status == TOLVSIPX_STATUS_END_OF_CAPTURE)
        return Received::Ended;
    // A transport that died (interface gone, hub gone, a damaged capture)
    // says so here; it would otherwise look like a quiet network for ever.
    const TOLVSIPX_STATUS error = TolvSipxGetSocketError(m_socket);
    if (error < 0) {
        const std::uint32_t socket = m_socket;
        return Fail(Step::Check, error, LibraryText([socket](char* text, std::uint32_t size) {
                        return TolvSipxGetSocketErrorText(socket, text, size);
                    }));
    }
    if (status < 0)
        return Fail(Step::Check, status);
    return Received::Pending;
}

bool SapReceiver::Repost() {
    if (!m_handedOut)
        return true;
    m_handedOut = false;
    const TOLVSIPX_STATUS status = TolvSipxReceiveDatagram(m_block);
    if (status < 0) {
        Fail(Step::Repost, status);
        return false;
    }
    return true;
}

TOLVSIPX_STATUS SapReceiver::SendServiceQuery() {
    return m_open ? TolvSipxSendServiceQuery(m_socket) : TOLVSIPX_STATUS_NO_SUCH_SOCKET;
}

int SapReceiver::Descriptor() const { return m_open ? TolvSipxGetSocketDescriptor(m_socket) : -1; }

std::uint64_t SapReceiver::KernelDrops() const {
    std::uint64_t dropped = 0;
    if (m_open && TolvSipxGetSocketDrops(m_socket, &dropped) != TOLVSIPX_STATUS_SUCCESS)
        dropped = 0;
    return dropped;
}

}  // namespace gather
