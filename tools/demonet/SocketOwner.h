#pragma once

#include <optional>

#include <netinet/in.h>
#include <sys/types.h>

namespace demonet {

// The local user whose UDP socket sends from address to peer (the hub), as
// the kernel would deliver a datagram from peer to address: an IPv4 socket,
// or a dual-stack IPv6 one bound to ::ffff:a.b.c.d or to ::, connected to
// peer or to no one. Asked of the kernel's socket diagnostics (one exact
// lookup, which a churn of other sockets cannot make miss); where those are
// not available, read from its tables /proc/net/udp and /proc/net/udp6.
// Nothing for an address that no socket of this machine holds.
std::optional<uid_t> LocalUdpSocketOwner(const sockaddr_in& address, const sockaddr_in& peer);

// The same read from /proc/net/udp and /proc/net/udp6 alone (a socket bound
// to address, or to every address on its port), where the diagnostics are
// not available.
std::optional<uid_t> LocalUdpSocketOwnerFromTables(const sockaddr_in& address);

}  // namespace demonet
