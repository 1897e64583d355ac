#include "tools/capture/InterfaceCheck.h"

#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>

namespace capture {

namespace {

// Names libpcap hands to another kind of device than a network interface
// (by prefix, as libpcap matches them), on Debian and in other builds.
constexpr const char* kOtherDevicePrefixes[] = {"nflog",  "nfqueue", "dbus", "usbmon", "bluetooth", "rdma",
                                                "netmap", "vale",    "dpdk", "snf",    "dag",       "septel"};

// What the kernel accepts as an interface name; nothing that could be taken
// for an option or a path.
bool ValidInterfaceName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= IFNAMSIZ || name[0] == '-' || !std::strcmp(name, ".") ||
        !std::strcmp(name, ".."))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= ' ' || c >= 0x7f || c == '/' || c == ':')
            return false;
    }
    return true;
}

}  // namespace

InterfaceCheck CheckInterface(const char* name) {
    if (!ValidInterfaceName(name))
        return InterfaceCheck::BadName;
    if (!std::strcmp(name, "any"))
        return InterfaceCheck::Accepted;
    for (const char* prefix : kOtherDevicePrefixes) {
        if (!std::strncmp(name, prefix, std::strlen(prefix)))
            return InterfaceCheck::OtherDeviceKind;
    }
    // The kernel's own list for the helper's network namespace: the one
    // /sys/class/net shows, unless /sys was mounted in another namespace
    // (after `unshare -n`, /sys/class/net still lists the machine's).
    return if_nametoindex(name) != 0 ? InterfaceCheck::Accepted : InterfaceCheck::NoSuchInterface;
}

LinkState CurrentLinkState(const char* name, unsigned index, int socketFd) {
    if (if_nametoindex(name) != index)
        return LinkState::Gone;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(socketFd, SIOCGIFFLAGS, &request) != 0)
        return LinkState::Gone;
    return request.ifr_flags & IFF_UP ? LinkState::Up : LinkState::Down;
}

}  // namespace capture
