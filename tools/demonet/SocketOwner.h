#pragma once

#include <optional>

#include <netinet/in.h>
#include <sys/types.h>

namespace demonet {

// The local user whose UDP socket is bound to address, found in the kernel's
// table of IPv4 UDP sockets (/proc/net/udp); nothing for an address that no
// socket of this machine holds, or when the table cannot be read.
std::optional<uid_t> LocalUdpSocketOwner(const sockaddr_in& address);

}  // namespace demonet
