/*
 * Turns an IPX library status and the transport being opened into one line for the user.
 * DescribeOpenFailure picks the wording by status, naming the interface, capture file or hub
 * concerned, and falls back to the transport's kind prefix plus DescribeStatus for any other
 * status. DescribeRunFailure covers failures after gathering began: a damaged capture names its
 * source, anything else names the failing step. StatusSuffix appends the bare hex code, and
 * WhyUnreadable asks the system why a file cannot be read.
 */
#include "tools/report/FailureMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipx/TolvSipxStatus.h"

namespace report {

std::string DescribeStatus(TOLVSIPX_STATUS status) {
    char text[160];
    // Casting through uint32_t then unsigned hands %08X the status's 32-bit pattern, zero-padded
    // to eight digits; a library text too long for the buffer is cut off by snprintf.
    std::snprintf(text, sizeof text, "status %08X (%s)",
                  static_cast<unsigned>(static_cast<std::uint32_t>(status)), TolvSipxGetStatusText(status));
    return text;
}

namespace {

std::string StatusSuffix(TOLVSIPX_STATUS status) {
    char text[32];
    // " (status 80000006)" is 18 characters plus the terminator, well within 32.
    std::snprintf(text, sizeof text, " (status %08X)",
                  static_cast<unsigned>(static_cast<std::uint32_t>(status)));
    return text;
}

// The library says only that the file could not be read; the system says why.
std::string WhyUnreadable(const std::string& path) {
    // Opens the file again only to learn errno; O_CLOEXEC keeps the descriptor out of any child
    // process started meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::strerror(errno);
    struct stat info {};
    // On Linux a directory opens read-only without error, so fstat is what tells a folder apart.
    const bool folder = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(descriptor);
    // Opened and not a folder, so the system gives no reason and the generic words stand.
    return folder ? std::strerror(EISDIR) : "cannot be read";
}

std::string InterfaceName(const TransportTarget& transport) {
    // The target "any" reads as every interface; others as "interface eth0".
    return transport.target == "any" ? "every interface (eth:any)" : "interface " + transport.target;
}

}  // namespace

std::string DescribeOpenFailure(TOLVSIPX_STATUS status, const TransportTarget& transport,
                                const std::string& detail) {
    const std::string& target = transport.target;
    const std::string suffix = StatusSuffix(status);
    // Statuses without a case leave the switch and get the generic message below.
    switch (status) {
    case TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE:
        // The library says which: this user may not run the helper, or the helper may not capture.
        return "cannot capture on " + InterfaceName(transport) + ": not allowed to capture: " +
               (detail.empty() ? std::string("the user must be in the zorvik group; add yourself with: sudo "
                                             "adduser \"$USER\" zorvik, then log in again")
                               : detail) +
               suffix;
    case TOLVSIPX_STATUS_NO_SUCH_INTERFACE:
        return "cannot capture on interface " + target + ": there is no such network interface" + suffix;
    case TOLVSIPX_STATUS_INTERFACE_DOWN:
        return "cannot capture on " + InterfaceName(transport) + ": the interface is down" + suffix;
    case TOLVSIPX_STATUS_CAPTURE_FAILED:
        return "cannot capture on " + InterfaceName(transport) + ": live capture could not be started" +
               suffix;
    case TOLVSIPX_STATUS_FILE_UNREADABLE:
        // WhyUnreadable looks at the file as it is now, when the message is built.
        return "cannot read the capture file " + target + ": " + WhyUnreadable(target) + suffix;
    case TOLVSIPX_STATUS_NOT_A_CAPTURE:
        return "cannot read the capture file " + target +
               ": not a pcap or pcapng capture (or empty, or its header is cut short)" +
               (detail.empty() ? std::string() : "; libpcap: " + detail) + suffix;
    case TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE:
        return "cannot read the capture file " + target + ": its link type is not Ethernet or Linux cooked" +
               suffix;
    case TOLVSIPX_STATUS_HUB_NOT_FOUND:
        // The resolver's words, or that the wait for them was given up (Ctrl+C, --duration).
        return "cannot reach the DOSBox hub " + target + ": the host name cannot be resolved" +
               (detail.empty() ? std::string() : ": " + detail) + suffix;
    case TOLVSIPX_STATUS_HUB_UNREACHABLE:
        // The port follows the host after a colon, e.g. "hub.example:213".
        return "cannot reach the DOSBox hub " + target + ":" + std::to_string(transport.port) +
               ": it did not answer the registration" + suffix;
    default:
        break;
    }
    const char* kinds[] = {"eth:", "file:", "replay:", "dosbox:"};
    // An out-of-range kind gets no prefix rather than reading past kinds; kind 1 with target
    // x.pcap gives "file:x.pcap".
    const bool known = transport.kind >= 0 && transport.kind < static_cast<std::int32_t>(std::size(kinds));
    return std::string("cannot open the SAP socket on ") + (known ? kinds[transport.kind] : "") + target +
           ": " + DescribeStatus(status);
}

std::string DescribeRunFailure(TOLVSIPX_STATUS status, const char* step, const std::string& detail,
                               const TransportTarget& transport) {
    if (status == TOLVSIPX_STATUS_CAPTURE_DAMAGED) {
        // "-" as a capture target means standard input.
        const std::string source =
            transport.target == "-" ? "standard input" : "the capture file " + transport.target;
        return "cannot read " + source +
               " to its end: " + (detail.empty() ? std::string("a record is damaged or cut short") : detail) +
               StatusSuffix(status);
    }
    // e.g. "gathering stopped (ppoll): status ..." with the library's text.
    return std::string("gathering stopped (") + step + "): " + DescribeStatus(status);
}

}  // namespace report
