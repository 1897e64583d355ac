#pragma once

#include <optional>

#include <netinet/in.h>
#include <sys/types.h>

namespace demonet {

// The local user whose UDP socket is bound to address, found in the kernel's
// tables of UDP sockets: IPv4 (/proc/net/udp), and IPv6 (/proc/net/udp6),
// where a dual-stack socket bound to ::ffff:a.b.c.d or to :: sends from an
// IPv4 address too. Nothing for an address that no socket of this machine
// holds, or when neither table can be read.
std::optional<uid_t> LocalUdpSocketOwner(const sockaddr_in& address);

}  // namespace demonet
