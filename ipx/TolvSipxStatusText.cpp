/*
 * Turns each status the library defines into a fixed English phrase for callers to print beside
 * the code. Each answer is a string literal, so it lives for the whole run and is never freed by
 * the caller. Any value without a case, such as 3 or 0x80000015, gets "unknown status" rather than
 * a null pointer.
 */
#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"

// The one place that says what each status means in words; callers print it
// beside the code.
extern "C" const char* TolvSipxGetStatusText(TOLVSIPX_STATUS status) {
    // The statuses are constexpr, so they can be case labels, and two constants sharing one value
    // would fail to compile here.
    switch (status) {
    case TOLVSIPX_STATUS_SUCCESS:
        return "success";
    case TOLVSIPX_STATUS_PENDING:
        return "receive still pending";
    case TOLVSIPX_STATUS_END_OF_CAPTURE:
        return "capture read to its end";
    case TOLVSIPX_STATUS_BAD_CONFIGURATION:
        return "not a known transport, or malformed";
    // The "80000014" in this text is NOT_ALLOWED_TO_CAPTURE written in hex: 0x80000000 | 0x14.
    case TOLVSIPX_STATUS_NO_PERMISSION:
        return "live capture not permitted (no longer answered; see 80000014)";
    case TOLVSIPX_STATUS_NO_SUCH_INTERFACE:
        return "no such network interface";
    case TOLVSIPX_STATUS_INTERFACE_DOWN:
        return "network interface is down or went away";
    case TOLVSIPX_STATUS_CAPTURE_FAILED:
        return "live capture could not be started (or zorvik-capture was not found)";
    case TOLVSIPX_STATUS_FILE_UNREADABLE:
        return "capture file unreadable";
    case TOLVSIPX_STATUS_NOT_A_CAPTURE:
        return "not a pcap or pcapng capture";
    case TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE:
        return "capture link type is not Ethernet or Linux cooked";
    case TOLVSIPX_STATUS_HUB_NOT_FOUND:
        return "DOSBox hub host cannot be resolved";
    case TOLVSIPX_STATUS_HUB_UNREACHABLE:
        return "DOSBox hub did not answer";
    case TOLVSIPX_STATUS_HUB_GONE:
        return "DOSBox hub went away";
    case TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN:
        return "socket already open";
    case TOLVSIPX_STATUS_NO_SUCH_SOCKET:
        return "socket not open";
    case TOLVSIPX_STATUS_BAD_ARGUMENTS:
        return "bad arguments to the IPX library";
    case TOLVSIPX_STATUS_OUT_OF_RESOURCES:
        return "out of memory or descriptors";
    case TOLVSIPX_STATUS_NO_RECEIVE_POSTED:
        return "no receive posted";
    case TOLVSIPX_STATUS_SYSTEM_ERROR:
        return "system call failed";
    case TOLVSIPX_STATUS_CAPTURE_DAMAGED:
        return "capture damaged or cut short part way";
    case TOLVSIPX_STATUS_CANNOT_SEND:
        return "this transport cannot send (file: and replay: only read)";
    // The text names both ways capture can be refused (the user's group and the helper's
    // capability) because this one status stands for either.
    case TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE:
        return "not allowed to capture: the user must be in the zorvik group (sudo adduser \"$USER\" zorvik, then "
               "log in again), and zorvik-capture must hold CAP_NET_RAW";
    default:
        return "unknown status";
    }
}
