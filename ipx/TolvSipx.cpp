/*
 * Implements the C API on top of one process-wide Library that maps socket handles to Socket
 * records and keeps the set of control blocks it has handed out. Opening a socket chooses a
 * transport from TolvSipxSetTransport's setting or the TOLVSIPX variable, then builds an epoll
 * descriptor that watches the transport's descriptors and a `died` eventfd. A posted receive marks
 * a block Pending on a socket, and each completion check pulls at most 256 frames from the
 * transport, delivering the first IPX datagram addressed to that socket's number. When a transport
 * fails, MarkDead stores the status, destroys the transport and signals `died`, and later calls
 * answer the stored status. The test entry points queue one-shot failures per operation and change
 * the DOSBox timers for later opens.
 */
#include "ipx/TolvSipx.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include "ipx/CaptureSource.h"
#include "ipx/DosboxTransport.h"
#include "ipx/IpxFrame.h"
#include "ipx/LiveTransport.h"
#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "ipx/TransportConfig.h"
#include "util/BigEndian.h"
#include "util/UniqueFd.h"

namespace {

using namespace ipx;

// Frames looked at per completion check before it answers "not yet", so that
// a long run of other traffic in a capture cannot hold the caller.
constexpr int kFramesPerCheck = 256;
// Registration and keepalive defaults passed to DosboxTransport::Open; TolvSipxTestReset puts them
// back.
constexpr std::uint32_t kDefaultRegistrationMs = 3000;
constexpr std::uint32_t kDefaultKeepaliveMs = 5000;

// One per open handle; once error is set, transport is null, so every use checks error first.
struct Socket {
    std::uint32_t handle = 0;
    std::uint16_t number = 0;
    std::unique_ptr<Transport> transport;
    bool endsByItself = false;  // a file: capture: its end is answered as END_OF_CAPTURE
    util::UniqueFd poll;        // what callers wait on: the transport's descriptors and `died`
    util::UniqueFd died;        // signalled once when the transport dies, cleared when reported
    TOLVSIPX_STATUS error = TOLVSIPX_STATUS_SUCCESS;
    std::string errorText;  // the transport's own words for `error`, if any
};

// Idle after allocation, a refused post or a close; Pending after a successful post; Completed
// after delivery, until the next post resets it.
enum class BlockState { Idle, Pending, Completed };

// FindBlock turns the caller's TolvSipxControlBlock pointer back into this type, which works only
// because fields sits at offset zero.
struct Block {
    TolvSipxControlBlock fields;  // first, so that the caller's pointer is this block
    BlockState state = BlockState::Idle;
    Socket* socket = nullptr;
    std::uint32_t received = 0;   // payload length of the completed receive, before any cut
    std::int64_t receivedNs = 0;  // when the completed receive's frame was captured (ns since the epoch)
};

struct Library {
    std::unordered_map<std::uint32_t, std::unique_ptr<Socket>> sockets;
    std::unordered_set<Block*> blocks;
    // Handed out and incremented by each open; the open loop skips 0 after wrap-around and skips
    // handles still in use.
    std::uint32_t nextHandle = 1;
    // One-shot failures, indexed by TolvSipxOperation and consumed by TakeInjected.
    bool injected[TolvSipxOpCount] = {};
    TOLVSIPX_STATUS injectedStatus[TolvSipxOpCount] = {};
    std::uint32_t registrationMs = kDefaultRegistrationMs;
    std::uint32_t keepaliveMs = kDefaultKeepaliveMs;
    WaitHook wait;
    std::string openErrorText;  // the last refused open's own words
    bool transportSet = false;  // transport names the transport, not the TOLVSIPX variable
    std::string transport;

    // Blocks the caller never freed are deleted here; sockets go with their unique_ptrs.
    ~Library() {
        for (Block* block : blocks)
            delete block;
    }
};

// A function-local static, so it is built on first use and destroyed at program exit.
Library& TheLibrary() {
    static Library instance;
    return instance;
}

// Clearing the flag means only the next call of that operation fails; when nothing is queued,
// status is left untouched.
bool TakeInjected(TolvSipxOperation op, TOLVSIPX_STATUS& status) {
    Library& lib = TheLibrary();
    if (!lib.injected[op])
        return false;
    lib.injected[op] = false;
    status = lib.injectedStatus[op];
    return true;
}

Socket* FindSocket(std::uint32_t handle) {
    Library& lib = TheLibrary();
    const auto it = lib.sockets.find(handle);
    return it == lib.sockets.end() ? nullptr : it->second.get();
}

// The cast pointer is only looked up in the set, never dereferenced first, so a stray or already
// freed pointer gives null and callers answer BAD_ARGUMENTS.
Block* FindBlock(TolvSipxControlBlock* fields) {
    Library& lib = TheLibrary();
    Block* block = reinterpret_cast<Block*>(fields);
    return lib.blocks.count(block) ? block : nullptr;
}

// A setting given to TolvSipxSetTransport takes precedence; otherwise the variable is read afresh
// at every open.
TOLVSIPX_STATUS OpenTransport(std::unique_ptr<Transport>& transport, bool& endsByItself) {
    TransportConfig config;
    const Library& lib = TheLibrary();
    if (!ParseTransportConfig(lib.transportSet ? lib.transport.c_str() : std::getenv("TOLVSIPX"), config))
        return TOLVSIPX_STATUS_BAD_CONFIGURATION;
    endsByItself = config.EndsByItself();
    switch (config.kind) {
    case TransportConfig::Kind::Live:
        return LiveTransport::Open(config.target, transport);
    case TransportConfig::Kind::File:
        return OpenCaptureSource(config.target, false, transport);
    case TransportConfig::Kind::Replay:
        return OpenCaptureSource(config.target, true, transport);
    case TransportConfig::Kind::Dosbox:
        return DosboxTransport::Open(config.target, config.port, lib.registrationMs, lib.keepaliveMs,
                                     transport, lib.wait);
    }
    return TOLVSIPX_STATUS_BAD_CONFIGURATION;
}

// Level-triggered EPOLLIN, so the poll descriptor stays readable for as long as any watched
// descriptor does.
bool Watch(int pollFd, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(pollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Emptying the nonblocking eventfd lets the poll descriptor go quiet once the failure has been
// reported, so a waiting caller does not spin.
void ClearDied(Socket& socket) {
    std::uint64_t value = 0;
    while (::read(socket.died.Get(), &value, sizeof value) > 0) {
    }
}

// The transport is gone for good: its descriptors close (and leave the poll
// set), and waiters are woken once to learn it.
void MarkDead(Socket& socket, TOLVSIPX_STATUS status) {
    socket.error = status;
    try {
        // The text is read before reset() below destroys the transport; if it cannot be allocated,
        // the status is still kept.
        socket.errorText = socket.transport ? socket.transport->FailureText() : std::string();
    } catch (const std::bad_alloc&) {
        socket.errorText.clear();
    }
    socket.transport.reset();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(socket.died.Get(), &one, sizeof one);
}

// Fallback stamp used when the transport has none; e.g. tv_sec 2 and tv_nsec 5 give 2000000005.
std::int64_t RealtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Copies min(payload, fragment length) and zero-fills the rest: a 20-byte payload into a 48-byte
// fragment copies 20 and zeroes 28, and a 64-byte payload copies 48 with no fill. A zero-length
// fragment with a null address touches nothing.
void Deliver(Block& block, const IpxPacket& packet) {
    const TolvSipxFragment& fragment = block.fields.fragments[0];
    auto* out = static_cast<std::uint8_t*>(fragment.address);
    const std::size_t copied =
        packet.payload.size() < fragment.length ? packet.payload.size() : fragment.length;
    if (copied)
        std::memcpy(out, packet.payload.data(), copied);
    if (fragment.length > copied)
        std::memset(out + copied, 0, fragment.length - copied);
}

}  // namespace

namespace ipx {

// A null text is stored as empty; on allocation failure the text is cleared instead of letting the
// exception escape.
void NoteOpenFailureText(const char* text) {
    try {
        TheLibrary().openErrorText = text ? text : "";
    } catch (const std::bad_alloc&) {
        TheLibrary().openErrorText.clear();
    }
}

}  // namespace ipx

extern "C" {

TOLVSIPX_STATUS TolvSipxOpenSocket(std::uint32_t flags, std::int32_t mode, const std::uint16_t* socketNumber,
                                   std::uint32_t* socketHandle) {
    (void)mode;  // only ordinary sockets exist here
    // Injected failures take precedence over argument checks.
    TOLVSIPX_STATUS status = 0;
    if (TakeInjected(TolvSipxOpOpenSocket, status))
        return status;
    if (!socketNumber || !socketHandle || flags != 0)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // The bytes are read in memory order, so bytes 0x04 0x52 give 0x0452 on any host.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(socketNumber);
    const std::uint16_t number = util::ReadBigEndian16(bytes);
    if (number == 0)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;  // no dynamic socket numbers
    Library& lib = TheLibrary();
    // A socket number can be open only once.
    for (const auto& entry : lib.sockets) {
        if (entry.second->number == number)
            return TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN;
    }

    std::unique_ptr<Socket> socket(new (std::nothrow) Socket);
    if (!socket)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    // Cleared before the attempt, so the text afterwards describes this open only.
    lib.openErrorText.clear();
    status = OpenTransport(socket->transport, socket->endsByItself);
    // Early returns free the half-built socket, together with any transport it already holds,
    // through the unique_ptr.
    if (status != TOLVSIPX_STATUS_SUCCESS)
        return status;
    socket->poll.Reset(epoll_create1(EPOLL_CLOEXEC));
    socket->died.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!socket->poll.Valid() || !socket->died.Valid())
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    for (const int fd : socket->transport->Descriptors()) {
        if (!Watch(socket->poll.Get(), fd))
            return TOLVSIPX_STATUS_SYSTEM_ERROR;
    }
    if (!Watch(socket->poll.Get(), socket->died.Get()))
        return TOLVSIPX_STATUS_SYSTEM_ERROR;

    do {
        socket->handle = lib.nextHandle++;
    } while (socket->handle == 0 || lib.sockets.count(socket->handle));
    socket->number = number;
    *socketHandle = socket->handle;
    try {
        lib.sockets.emplace(socket->handle, std::move(socket));
    } catch (const std::bad_alloc&) {
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxAllocControlBlock(std::uint32_t count, std::uint32_t flags,
                                          TolvSipxControlBlock** block) {
    (void)count;  // one block per call whatever the count
    (void)flags;
    TOLVSIPX_STATUS status = 0;
    if (TakeInjected(TolvSipxOpAllocControlBlock, status))
        return status;
    if (!block)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // Value-initialised, so the caller's fields start at zero.
    Block* created = new (std::nothrow) Block{};
    if (!created)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    try {
        // Registration is what makes FindBlock accept the block later.
        TheLibrary().blocks.insert(created);
    } catch (const std::bad_alloc&) {
        delete created;
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    *block = &created->fields;
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxReceiveDatagram(TolvSipxControlBlock* fields) {
    TOLVSIPX_STATUS status = 0;
    if (TakeInjected(TolvSipxOpReceiveDatagram, status))
        return status;
    Block* block = FindBlock(fields);
    if (!block)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // Reset first, so a refused post leaves the block Idle (checks then answer NO_RECEIVE_POSTED)
    // and an earlier completion is discarded.
    block->state = BlockState::Idle;
    block->socket = nullptr;
    Socket* socket = FindSocket(fields->socketHandle);
    if (!socket)
        return TOLVSIPX_STATUS_NO_SUCH_SOCKET;
    // Only the first fragment is used; a null address is allowed only with length 0.
    if (fields->fragmentCount < 1 || !fields->fragments ||
        (!fields->fragments[0].address && fields->fragments[0].length > 0))
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // A dead socket answers its stored failure on every repost.
    if (socket->error != TOLVSIPX_STATUS_SUCCESS)
        return socket->error;
    block->state = BlockState::Pending;
    block->socket = socket;
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxCheckCompletion(TolvSipxControlBlock* fields) {
    TOLVSIPX_STATUS status = 0;
    if (TakeInjected(TolvSipxOpCheckCompletion, status))
        return status;
    Block* block = FindBlock(fields);
    if (!block)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // A completed block keeps answering 0 until it is posted again.
    if (block->state == BlockState::Completed)
        return TOLVSIPX_STATUS_SUCCESS;
    if (block->state != BlockState::Pending || !block->socket)
        return TOLVSIPX_STATUS_NO_RECEIVE_POSTED;
    Socket& socket = *block->socket;
    if (socket.error != TOLVSIPX_STATUS_SUCCESS) {
        // The failure has already been reported once, so `died` is drained to keep the descriptor
        // quiet.
        ClearDied(socket);
        return socket.error;
    }
    // Non-IPX frames and frames for other sockets also count toward the limit; the transport keeps
    // its place, so the next check carries on from there.
    for (int frames = 0; frames < kFramesPerCheck; ++frames) {
        int linkType = 0;
        PacketBytes frame;
        switch (socket.transport->Next(linkType, frame)) {
        case TransportPoll::Nothing:
            // END_OF_CAPTURE only for a file: socket whose transport has ended; other transports
            // keep answering PENDING when idle.
            return socket.endsByItself && socket.transport->Ended() ? TOLVSIPX_STATUS_END_OF_CAPTURE
                                                                    : TOLVSIPX_STATUS_PENDING;
        case TransportPoll::Failed:
            // Failure() is read before MarkDead destroys the transport; this call reports the
            // failure itself, so `died` is drained at once.
            MarkDead(socket, socket.transport->Failure());
            ClearDied(socket);
            return socket.error;
        case TransportPoll::Frame:
            break;
        }
        IpxPacket packet;
        if (ParseFrame(linkType, frame, packet) != FrameResult::Ipx ||
            packet.destination.socket != socket.number)
            continue;
        Deliver(*block, packet);
        // The full payload length, even when Deliver cut it to the fragment.
        block->received = static_cast<std::uint32_t>(packet.payload.size());
        block->receivedNs = socket.transport->FrameTimeNs();
        if (block->receivedNs == Transport::kNoFrameTime)
            block->receivedNs = RealtimeNs();
        block->state = BlockState::Completed;
        return TOLVSIPX_STATUS_SUCCESS;
    }
    return TOLVSIPX_STATUS_PENDING;
}

// Unknown pointers, including a second free of the same block, are ignored.
void TolvSipxFreeControlBlock(TolvSipxControlBlock* fields) {
    Block* block = FindBlock(fields);
    if (!block)
        return;
    // A pending receive simply goes with the block.
    TheLibrary().blocks.erase(block);
    delete block;
}

void TolvSipxCloseSocket(std::uint32_t socketHandle) {
    Library& lib = TheLibrary();
    const auto it = lib.sockets.find(socketHandle);
    if (it == lib.sockets.end())
        return;
    // Blocks lose their socket pointer before it is destroyed; a Pending block goes Idle, while a
    // Completed one keeps its data.
    for (Block* block : lib.blocks) {
        if (block->socket == it->second.get()) {
            block->socket = nullptr;
            if (block->state == BlockState::Pending)
                block->state = BlockState::Idle;
        }
    }
    lib.sockets.erase(it);
}

TOLVSIPX_STATUS TolvSipxSendServiceQuery(std::uint32_t socketHandle) {
    TOLVSIPX_STATUS status = 0;
    if (TakeInjected(TolvSipxOpSendServiceQuery, status))
        return status;
    Socket* socket = FindSocket(socketHandle);
    if (!socket)
        return TOLVSIPX_STATUS_NO_SUCH_SOCKET;
    if (socket->error != TOLVSIPX_STATUS_SUCCESS)
        return socket->error;
    status = socket->transport->SendServiceQuery();
    const TOLVSIPX_STATUS failure = socket->transport->Failure();
    // Marks the socket dead only when the transport itself reports this same failure; e.g. a full
    // send buffer answers OUT_OF_RESOURCES while Failure() stays 0, and the socket keeps working.
    if (status != TOLVSIPX_STATUS_SUCCESS && failure != TOLVSIPX_STATUS_SUCCESS && failure == status)
        MarkDead(*socket, status);  // waiters learn it as from a receive
    return status;
}

void TolvSipxSetWaitHook(TolvSipxWaitHook hook, void* context) {
    // Used by later dosbox: opens, which receive it through OpenTransport.
    TheLibrary().wait = WaitHook{hook, context};
}

TOLVSIPX_STATUS TolvSipxSetTransport(const char* setting) {
    Library& lib = TheLibrary();
    if (!setting) {
        lib.transportSet = false;
        lib.transport.clear();
        return TOLVSIPX_STATUS_SUCCESS;
    }
    TransportConfig config;
    // Checked before it is stored, so a rejected setting changes nothing.
    if (!ParseTransportConfig(setting, config))
        return TOLVSIPX_STATUS_BAD_CONFIGURATION;
    try {
        lib.transport = setting;
    } catch (const std::bad_alloc&) {
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    lib.transportSet = true;
    return TOLVSIPX_STATUS_SUCCESS;
}

int TolvSipxGetSocketDescriptor(std::uint32_t socketHandle) {
    const Socket* socket = FindSocket(socketHandle);
    // The same descriptor for the socket's whole life, also after its transport has died.
    return socket ? socket->poll.Get() : -1;
}

TOLVSIPX_STATUS TolvSipxGetSocketError(std::uint32_t socketHandle) {
    const Socket* socket = FindSocket(socketHandle);
    return socket ? socket->error : TOLVSIPX_STATUS_NO_SUCH_SOCKET;
}

TOLVSIPX_STATUS TolvSipxGetSocketErrorText(std::uint32_t socketHandle, char* text, std::uint32_t size) {
    if (!text || size == 0)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // Cleared first, so even NO_SUCH_SOCKET leaves an empty string.
    text[0] = '\0';
    const Socket* socket = FindSocket(socketHandle);
    if (!socket)
        return TOLVSIPX_STATUS_NO_SUCH_SOCKET;
    // Cut to size - 1 bytes to leave room for the NUL: size 8 with 20 bytes of text copies 7.
    const std::size_t length = socket->errorText.size() < size - 1 ? socket->errorText.size() : size - 1;
    std::memcpy(text, socket->errorText.data(), length);
    text[length] = '\0';
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxGetOpenErrorText(char* text, std::uint32_t size) {
    if (!text || size == 0)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    const std::string& words = TheLibrary().openErrorText;
    const std::size_t length = words.size() < size - 1 ? words.size() : size - 1;
    std::memcpy(text, words.data(), length);
    text[length] = '\0';
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxGetReceivedLength(TolvSipxControlBlock* fields, std::uint32_t* length) {
    Block* block = FindBlock(fields);
    if (!block || !length)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    // Answers only for a completed receive; a pending, idle or reposted block gets
    // NO_RECEIVE_POSTED.
    if (block->state != BlockState::Completed)
        return TOLVSIPX_STATUS_NO_RECEIVE_POSTED;
    *length = block->received;
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxGetReceivedTime(TolvSipxControlBlock* fields, std::int64_t* nanoseconds) {
    Block* block = FindBlock(fields);
    if (!block || !nanoseconds)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    if (block->state != BlockState::Completed)
        return TOLVSIPX_STATUS_NO_RECEIVE_POSTED;
    *nanoseconds = block->receivedNs;
    return TOLVSIPX_STATUS_SUCCESS;
}

TOLVSIPX_STATUS TolvSipxGetSocketDrops(std::uint32_t socketHandle, std::uint64_t* dropped) {
    if (!dropped)
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    Socket* socket = FindSocket(socketHandle);
    if (!socket)
        return TOLVSIPX_STATUS_NO_SUCH_SOCKET;
    *dropped = socket->transport ? socket->transport->KernelDrops() : 0;
    return TOLVSIPX_STATUS_SUCCESS;
}

void TolvSipxTestFailNext(TolvSipxOperation op, TOLVSIPX_STATUS status) {
    // Operations outside the table are ignored.
    if (op < 0 || op >= TolvSipxOpCount)
        return;
    Library& lib = TheLibrary();
    lib.injected[op] = true;
    lib.injectedStatus[op] = status;
}

// Leaves open sockets, blocks, the wait hook and the open error text as they are.
void TolvSipxTestReset() {
    Library& lib = TheLibrary();
    for (int op = 0; op < TolvSipxOpCount; ++op)
        lib.injected[op] = false;
    lib.registrationMs = kDefaultRegistrationMs;
    lib.keepaliveMs = kDefaultKeepaliveMs;
    lib.transportSet = false;
    lib.transport.clear();
}

void TolvSipxTestBreakTransport(std::uint32_t socketHandle, TOLVSIPX_STATUS status) {
    Socket* socket = FindSocket(socketHandle);
    // Only the first failure is kept; a socket that is already dead keeps its status.
    if (socket && socket->error == TOLVSIPX_STATUS_SUCCESS)
        MarkDead(*socket, status);
}

void TolvSipxTestSetDosboxTimers(std::uint32_t registrationMs, std::uint32_t keepaliveMs) {
    Library& lib = TheLibrary();
    // Zero keeps the current value; the new values reach only sockets opened afterwards.
    if (registrationMs)
        lib.registrationMs = registrationMs;
    if (keepaliveMs)
        lib.keepaliveMs = keepaliveMs;
}

}  // extern "C"
