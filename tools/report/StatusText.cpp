/*
 * Turns TOLVSIPX_STATUS values into text for the report tool's messages. StatusMeaning gives a
 * fixed phrase for each status, and DescribeStatus adds the status as eight hex digits.
 * DescribeOpenFailure and DescribeRunFailure build whole sentences that name the interface,
 * capture file or hub from the transport. Statuses without their own wording fall back to
 * DescribeStatus. For an unreadable file, WhyUnreadable asks the system again for the reason.
 */
#include "StatusText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TolvSipxStatus.h"

namespace report {

const char* StatusMeaning(TOLVSIPX_STATUS status) {
    switch (status) {
        // Any status not listed here, including values the library might add, yields "unknown
        // status" rather than an empty string.
        case TOLVSIPX_STATUS_SUCCESS: return "success";
        case TOLVSIPX_STATUS_PENDING: return "receive still pending";
        case TOLVSIPX_STATUS_BAD_CONFIGURATION: return "not a known transport, or malformed";
        case TOLVSIPX_STATUS_NO_PERMISSION: return "live capture not permitted: zorvik-capture lacks CAP_NET_RAW";
        case TOLVSIPX_STATUS_NO_SUCH_INTERFACE: return "no such network interface";
        case TOLVSIPX_STATUS_INTERFACE_DOWN: return "network interface is down or went away";
        case TOLVSIPX_STATUS_CAPTURE_FAILED: return "live capture could not be started (or zorvik-capture was not found)";
        case TOLVSIPX_STATUS_FILE_UNREADABLE: return "capture file unreadable";
        case TOLVSIPX_STATUS_NOT_A_CAPTURE: return "not a pcap or pcapng capture";
        case TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE: return "capture link type is not Ethernet or Linux cooked";
        case TOLVSIPX_STATUS_HUB_NOT_FOUND: return "DOSBox hub host cannot be resolved";
        case TOLVSIPX_STATUS_HUB_UNREACHABLE: return "DOSBox hub did not answer";
        case TOLVSIPX_STATUS_HUB_GONE: return "DOSBox hub went away";
        case TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN: return "socket already open";
        case TOLVSIPX_STATUS_NO_SUCH_SOCKET: return "socket not open";
        case TOLVSIPX_STATUS_BAD_ARGUMENTS: return "bad arguments to the IPX library";
        case TOLVSIPX_STATUS_OUT_OF_RESOURCES: return "out of memory or descriptors";
        case TOLVSIPX_STATUS_NO_RECEIVE_POSTED: return "no receive posted";
        case TOLVSIPX_STATUS_SYSTEM_ERROR: return "system call failed";
        case TOLVSIPX_STATUS_CAPTURE_DAMAGED: return "capture damaged or cut short part way";
        default: return "unknown status";
    }
}

std::string DescribeStatus(TOLVSIPX_STATUS status) {
    char text[160];
    // The double cast prints the status's 32-bit pattern as eight hex digits whatever its
    // signedness. The 160-byte buffer holds the longest phrase above with room to spare.
    std::snprintf(text, sizeof text, "status %08X (%s)", static_cast<unsigned>(static_cast<std::uint32_t>(status)),
                  StatusMeaning(status));
    return text;
}

}  // namespace report

namespace report {

namespace {

using Kind = zorvik::ipx::TransportConfig::Kind;

std::string StatusSuffix(TOLVSIPX_STATUS status) {
    char text[32];
    // The result is " (status XXXXXXXX)", 18 characters plus the terminator, within the 32 bytes.
    std::snprintf(text, sizeof text, " (status %08X)", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
    return text;
}

// The library says only that the file could not be read; the system says why.
std::string WhyUnreadable(const std::string& path) {
    // The file is reopened only to learn errno. If it opens, the descriptor is closed again before
    // returning. O_CLOEXEC keeps it out of any child process started meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);
    struct stat info {};
    // A directory can open read-only yet is not a capture, so it is reported as EISDIR.
    const bool folder = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(descriptor);
    // The file opened and is not a directory, so the system gives no reason, and generic words
    // stand in.
    return folder ? std::strerror(EISDIR) : "cannot be read";
}

std::string InterfaceName(const zorvik::ipx::TransportConfig& transport) {
    // The target "any" means capture on all interfaces, so it is worded as such instead of
    // "interface any".
    return transport.target == "any" ? "every interface (eth:any)" : "interface " + transport.target;
}

}  // namespace

std::string DescribeOpenFailure(TOLVSIPX_STATUS status, const zorvik::ipx::TransportConfig& transport,
                                const std::string& detail) {
    const std::string& target = transport.target;
    const std::string suffix = StatusSuffix(status);
    // Each listed status gets its own sentence naming the target. Every other status falls through
    // to the generic sentence built after the switch.
    switch (status) {
        case TOLVSIPX_STATUS_NO_PERMISSION:
            return "cannot capture on " + InterfaceName(transport) +
                   ": permission denied, live capture needs CAP_NET_RAW" + suffix;
        case TOLVSIPX_STATUS_NO_SUCH_INTERFACE:
            return "cannot capture on interface " + target + ": there is no such network interface" + suffix;
        case TOLVSIPX_STATUS_INTERFACE_DOWN:
            return "cannot capture on " + InterfaceName(transport) + ": the interface is down" + suffix;
        case TOLVSIPX_STATUS_CAPTURE_FAILED:
            return "cannot capture on " + InterfaceName(transport) + ": live capture could not be started" + suffix;
        case TOLVSIPX_STATUS_FILE_UNREADABLE:
            return "cannot read the capture file " + target + ": " + WhyUnreadable(target) + suffix;
        case TOLVSIPX_STATUS_NOT_A_CAPTURE:
            return "cannot read the capture file " + target +
                   ": not a pcap or pcapng capture (or empty, or its header is cut short)" +
                   (detail.empty() ? std::string() : "; libpcap: " + detail) + suffix;
        case TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE:
            return "cannot read the capture file " + target +
                   ": its link type is not Ethernet or Linux cooked" + suffix;
        case TOLVSIPX_STATUS_HUB_NOT_FOUND:
            return "cannot reach the DOSBox hub " + target + ": the host name cannot be resolved" + suffix;
        case TOLVSIPX_STATUS_HUB_UNREACHABLE:
            return "cannot reach the DOSBox hub " + target + ":" + std::to_string(transport.port) +
                   ": it did not answer the registration" + suffix;
        default:
            break;
    }
    // The prefix is picked by the kind's integer value, so this array's order must match the
    // values of TransportConfig::Kind.
    const char* kinds[] = {"eth:", "file:", "replay:", "dosbox:"};
    return std::string("cannot open the SAP socket on ") + kinds[static_cast<int>(transport.kind)] + target + ": " +
           DescribeStatus(status);
}

std::string DescribeRunFailure(TOLVSIPX_STATUS status, const char* step, const std::string& detail,
                               const zorvik::ipx::TransportConfig& transport) {
    if (status == TOLVSIPX_STATUS_CAPTURE_DAMAGED) {
        // A file: target of "-" reads the capture from standard input.
        const std::string source = transport.target == "-" ? "standard input" : "the capture file " + transport.target;
        return "cannot read " + source + " to its end: " +
               (detail.empty() ? std::string("a record is damaged or cut short") : detail) + StatusSuffix(status);
    }
    // For any other failure, the step names the library call that failed, e.g. "gathering stopped
    // (receive): status …".
    return std::string("gathering stopped (") + step + "): " + DescribeStatus(status);
}

}  // namespace report
