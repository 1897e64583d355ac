#pragma once

// The IPX datagram library: open a socket, allocate a control block, post a
// receive into the block's fragment, check for completion, free, close.
// Status results are 32-bit; negative means failure (see TolvSipxStatus.h).
// The transport is chosen by the TOLVSIPX environment variable when a socket
// is opened (eth:IFNAME, eth:any, file:PATH, replay:PATH, dosbox:HOST[:PORT]),
// unless the program names one itself (TolvSipxSetTransport).

#include <cstdint>

extern "C" {

typedef std::int32_t TOLVSIPX_STATUS;

// One buffer that a receive fills.
struct TolvSipxFragment {
    void* address;
    std::uint32_t length;
};

// The fields the caller sets before posting a receive. The library allocates a
// larger private block that starts with these.
struct TolvSipxControlBlock {
    std::uint32_t socketHandle;   // from TolvSipxOpenSocket
    std::uint32_t reserved;       // caller sets 0
    std::uint32_t fragmentCount;  // caller sets 1
    TolvSipxFragment* fragments;  // caller's descriptor(s)
};

// Opens an IPX socket. socketNumber points at the number in network byte order
// (bytes 0x04 0x52 for SAP). flags is 0 and mode is -1 for an ordinary socket.
TOLVSIPX_STATUS TolvSipxOpenSocket(std::uint32_t flags, std::int32_t mode, const std::uint16_t* socketNumber,
                                   std::uint32_t* socketHandle);

// Allocates a control block; count is 4 and flags 0 for an ordinary block.
TOLVSIPX_STATUS TolvSipxAllocControlBlock(std::uint32_t count, std::uint32_t flags,
                                          TolvSipxControlBlock** block);

// Posts a receive into the block's first fragment.
TOLVSIPX_STATUS TolvSipxReceiveDatagram(TolvSipxControlBlock* block);

// 0 once the posted receive has completed: the fragment then holds the SAP
// payload (IPX header stripped, trimmed to the IPX length, zero-filled after).
// Any other value: not completed yet; PENDING (1) while it may still come,
// END_OF_CAPTURE (2) once a file: capture has nothing more, a failure
// (negative) when the transport died or the call was wrong. Never blocks.
TOLVSIPX_STATUS TolvSipxCheckCompletion(TolvSipxControlBlock* block);

// Frees a block; a receive still pending on it is dropped.
void TolvSipxFreeControlBlock(TolvSipxControlBlock* block);

void TolvSipxCloseSocket(std::uint32_t socketHandle);

// For a caller with a window to keep alive. While an open waits on the network
// (a DOSBox hub's host name being looked up, for as long as the name server
// takes; the hub's answer to the registration, up to 3 seconds), the library
// calls hook(descriptor, timeoutMs, context) in place of its own sleep: the
// hook returns once descriptor is readable or timeoutMs has passed (it may
// return sooner, and do other work meanwhile); nonzero to go on waiting, 0 to
// give up, and the open then fails as if the time were up (HUB_NOT_FOUND
// during the lookup, which goes on by itself on a thread of the library's and
// is joined by the next open of the same name; HUB_UNREACHABLE during the
// registration). A null hook (the start): the library sleeps by itself. The
// hook must not call the library.
typedef int (*TolvSipxWaitHook)(int descriptor, int timeoutMs, void* context);
void TolvSipxSetWaitHook(TolvSipxWaitHook hook, void* context);

// Sends one SAP General Service Query (operation 1, every service type
// FFFF) from the socket's node to every node of the network on the SAP socket
// 0452, so that servers answer at once instead of at their next broadcast.
// The answers are SAP responses to this node's socket 0452, taken like any
// other datagram by a receive on a socket opened for 0452. The DOSBox
// transport sends it to the hub as one datagram (the hub forwards it to its
// other clients); a capture read from a file (file:, replay:) answers
// CANNOT_SEND. A hub that refuses the datagram has gone: HUB_GONE, as the
// completion check then answers too. A send that the system could not take
// (a full send buffer) answers OUT_OF_RESOURCES and leaves the socket working.
// Never blocks; it does not limit how often it is called.
TOLVSIPX_STATUS TolvSipxSendServiceQuery(std::uint32_t socketHandle);

// For a program that takes the transport from its own command line: sockets
// opened from now on use setting (a value as TOLVSIPX takes it) instead of
// the TOLVSIPX variable; null goes back to the variable. BAD_CONFIGURATION
// (and nothing changes) for a setting that names no transport.
TOLVSIPX_STATUS TolvSipxSetTransport(const char* setting);

// A descriptor that becomes readable when a receive on the socket may complete,
// so that callers can wait in poll()/select() without spinning; -1 if none.
int TolvSipxGetSocketDescriptor(std::uint32_t socketHandle);

}  // extern "C"

extern "C" {

// When a transport dies mid-run (interface down or removed, hub gone, a
// capture that cannot be read on past a damaged record), the
// socket's descriptor becomes readable once, the completion check answers the
// failure status (never 0) from then on, and so does every repost; the
// descriptor then stays quiet, so a waiting caller does not spin. Closing the
// socket and opening it again starts afresh. The library is not thread-safe:
// call it from one thread.
//
// 0 while the socket's transport works; once it has died (interface down or
// removed, hub gone, a damaged capture) the failure status that ended it. NO_SUCH_SOCKET for a
// handle that is not open.
TOLVSIPX_STATUS TolvSipxGetSocketError(std::uint32_t socketHandle);

// The transport's own words for the failure that TolvSipxGetSocketError
// answers, when it has some (libpcap's message for a capture it cannot read
// on, e.g. "truncated dump file; ..."), copied into text as a NUL-terminated
// string cut to size bytes; "" when there are none or the socket works.
TOLVSIPX_STATUS TolvSipxGetSocketErrorText(std::uint32_t socketHandle, char* text, std::uint32_t size);

// The transport's own words for why the last TolvSipxOpenSocket failed, when
// it has some (libpcap's message for a file it cannot take as a capture,
// e.g. "unknown file format"), as a NUL-terminated string cut to size bytes.
TOLVSIPX_STATUS TolvSipxGetOpenErrorText(char* text, std::uint32_t size);

// The payload length of the block's completed receive (the IPX length less
// the 30-byte header), also when the fragment was shorter and the payload was
// cut to it, so that a caller can tell the payload's own bytes from the
// zero-fill after them. NO_RECEIVE_POSTED until the receive has completed.
TOLVSIPX_STATUS TolvSipxGetReceivedLength(TolvSipxControlBlock* block, std::uint32_t* length);

// When the frame of the block's completed receive was captured, in
// nanoseconds since the Unix epoch: the capture's own stamp for file: and
// replay: (also for a capture read as a stream) and the kernel's for live
// capture; the library's clock (CLOCK_REALTIME) when it took the datagram for
// dosbox:. Stamps are as the capture holds them: they may go backwards or lie
// far off. NO_RECEIVE_POSTED until the receive has completed.
TOLVSIPX_STATUS TolvSipxGetReceivedTime(TolvSipxControlBlock* block, std::int64_t* nanoseconds);

// Frames that the kernel dropped for the socket's live capture because they
// came faster than they were taken, as far as the capture knows now (0 for
// the other transports). May wait briefly for the capture to answer.
TOLVSIPX_STATUS TolvSipxGetSocketDrops(std::uint32_t socketHandle, std::uint64_t* dropped);

// A short meaning of a status in English, e.g. "capture file unreadable" for
// FILE_UNREADABLE; "unknown status" for a value the library never answers.
// The text is static: never freed, never changed.
const char* TolvSipxGetStatusText(TOLVSIPX_STATUS status);

// The kinds of transport that TOLVSIPX can name.
enum TolvSipxTransportKind : std::int32_t {
    TOLVSIPX_TRANSPORT_LIVE = 0,    // eth:IFNAME or eth:any (also TOLVSIPX unset or empty)
    TOLVSIPX_TRANSPORT_FILE = 1,    // file:PATH, read as fast as it is taken
    TOLVSIPX_TRANSPORT_REPLAY = 2,  // replay:PATH, at the recorded pace
    TOLVSIPX_TRANSPORT_DOSBOX = 3,  // dosbox:HOST[:PORT]
};

struct TolvSipxTransportInfo {
    std::int32_t kind;          // a TolvSipxTransportKind
    std::int32_t endsByItself;  // 1 when its sockets reach END_OF_CAPTURE (file: only), else 0
    std::uint16_t port;         // the hub's port for dosbox:, else 0
};

// What a TOLVSIPX value names, without opening anything: setting as the
// variable would hold it (null or "" for the default, eth:any). Fills info,
// and copies the interface name, capture path or hub host into target as a
// NUL-terminated string cut to targetSize bytes (target may be null when
// targetSize is 0). BAD_CONFIGURATION for a value that names no transport,
// as opening a socket with it would answer.
TOLVSIPX_STATUS TolvSipxDescribeTransport(const char* setting, TolvSipxTransportInfo* info, char* target,
                                          std::uint32_t targetSize);

}  // extern "C"
