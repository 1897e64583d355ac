/*
 * Helpers shared by the IPX tests: SAP response payloads built from names, a temporary directory
 * removed with its contents, a scoped override of the TOLVSIPX environment variable, and a
 * Receiver that drives receives through the TolvSipx socket API. Receiver opens a socket and posts
 * a one-fragment control block in Start. Receive or ReceiveAll then wait on the socket's
 * descriptor and check for completion. Stop, also run by the destructor, frees the block before
 * closing the socket. Guard bytes after the fragment turn any write past its length into an error
 * status.
 */
#include "tests/ipx/IpxTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <poll.h>

#include "ipx/TolvSipxStatus.h"
#include "sap/SapWire.h"

namespace ipxtest {

namespace {
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;
}  // namespace

capwrite::Bytes SapResponseNaming(const std::vector<std::string>& names) {
    std::vector<capwrite::ServiceEntry> entries;
    for (const std::string& name : names) {
        capwrite::ServiceEntry entry;
        entry.name = name;
        entry.type = 4;
        entries.push_back(entry);
    }
    return capwrite::SapResponse(entries);
}

ScratchDir::ScratchDir() {
    // mkdtemp replaces the trailing XXXXXX in this writable array with a unique suffix and creates
    // the directory.
    char pattern[] = "/tmp/zorvik-ipx-XXXXXX";
    m_path = mkdtemp(pattern);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(m_path, ignored);
}

TransportSetting::TransportSetting(const std::string& value) {
    if (const char* previous = std::getenv("TOLVSIPX")) {
        m_hadValue = true;
        // Copied into a string because the later setenv may reuse the memory getenv returned.
        m_previous = previous;
    }
    setenv("TOLVSIPX", value.c_str(), 1);
}

TransportSetting::~TransportSetting() {
    if (m_hadValue)
        setenv("TOLVSIPX", m_previous.c_str(), 1);
    else
        unsetenv("TOLVSIPX");
}

Receiver::Receiver(std::uint32_t fragmentLength)
    : m_buffer(fragmentLength + kGuard, kGuardByte), m_fragmentLength(fragmentLength) {
    // Only the fragment is zeroed; the trailing kGuard bytes keep 0xA5 for Receive to check.
    std::memset(m_buffer.data(), 0, fragmentLength);
}

Receiver::~Receiver() { Stop(); }

void Receiver::Stop() {
    if (m_block)
        TolvSipxFreeControlBlock(m_block);
    m_block = nullptr;
    if (m_open)
        TolvSipxCloseSocket(m_handle);
    m_open = false;
}

TOLVSIPX_STATUS Receiver::Start(std::uint16_t socketNumber) {
    // The socket number is laid out high byte first in memory whatever the host's byte order, so
    // 0x4000 becomes bytes 40 00.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(socketNumber >> 8),
                                   static_cast<std::uint8_t>(socketNumber)};
    std::uint16_t number = 0;
    std::memcpy(&number, bytes, 2);
    TOLVSIPX_STATUS status = TolvSipxOpenSocket(0, -1, &number, &m_handle);
    if (status != TOLVSIPX_STATUS_SUCCESS)
        return status;
    // Set before the block is allocated, so Stop still closes the socket if allocation fails.
    m_open = true;
    status = TolvSipxAllocControlBlock(4, 0, &m_block);
    if (status != TOLVSIPX_STATUS_SUCCESS)
        return status;
    m_fragment.address = m_buffer.data();
    m_fragment.length = m_fragmentLength;
    m_block->socketHandle = m_handle;
    m_block->reserved = 0;
    m_block->fragmentCount = 1;
    m_block->fragments = &m_fragment;
    return TolvSipxReceiveDatagram(m_block);
}

bool Receiver::DescriptorReadable(int timeoutMs) const {
    pollfd wait{TolvSipxGetSocketDescriptor(m_handle), POLLIN, 0};
    return ::poll(&wait, 1, timeoutMs) > 0;
}

TOLVSIPX_STATUS Receiver::Receive(int timeoutMs) {
    // One deadline for the whole wait: transports with timers of their own
    // wake the descriptor without a datagram.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    TOLVSIPX_STATUS status = TolvSipxCheckCompletion(m_block);
    while (status != TOLVSIPX_STATUS_SUCCESS) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With timeoutMs 100 and a wake-up at 30 ms that brings no datagram, the next poll waits
        // only the 70 ms left. An error, end of capture, a passed deadline or a quiet descriptor
        // returns the last completion status.
        if (status < 0 || status == TOLVSIPX_STATUS_END_OF_CAPTURE || left.count() < 0 ||
            !DescriptorReadable(static_cast<int>(left.count())))
            return status;
        status = TolvSipxCheckCompletion(m_block);
    }
    // The fragment's length is never exceeded.
    for (std::size_t i = m_fragmentLength; i < m_buffer.size(); ++i) {
        if (m_buffer[i] != kGuardByte)
            return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    }
    return status;
}

int Receiver::ReceiveAll(int quietMs, std::vector<std::vector<std::uint8_t>>* payloads) {
    int count = 0;
    while (Receive(quietMs) == TOLVSIPX_STATUS_SUCCESS) {
        ++count;
        if (payloads)
            payloads->emplace_back(m_buffer.begin(), m_buffer.begin() + m_fragmentLength);
        // Reposts the block for the next datagram; the loop ends once a wait of quietMs passes
        // without one.
        if (TolvSipxReceiveDatagram(m_block) != TOLVSIPX_STATUS_SUCCESS)
            break;
    }
    return count;
}

std::vector<SapName> SapNames(const std::uint8_t* payload) {
    std::vector<SapName> names;
    // Reads all sap::kSlotCount slots, so the payload must hold that many; slots with an empty
    // name are skipped.
    for (std::size_t k = 0; k < sap::kSlotCount; ++k) {
        const sap::SapEntry entry = sap::DecodeSlot(sap::SlotAt(payload, k));
        if (!entry.name.empty())
            names.push_back({std::string(entry.name), entry.type});
    }
    return names;
}

std::string SharedCapture(const std::string& name) {
    const std::string path = std::string(ZORVIK_SHARED_CAPTURES) + "/" + name;
    // An empty string means the capture is absent, so the caller can skip.
    return std::filesystem::exists(path) ? path : std::string();
}

}  // namespace ipxtest
