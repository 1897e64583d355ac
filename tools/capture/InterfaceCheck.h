#pragma once

// Which names the capture helper opens: a real network interface of its
// network namespace (what /sys/class/net lists there) or `any`, and nothing
// else. libpcap
// also takes names of other devices (netfilter queues and logs, D-Bus buses,
// USB and Bluetooth monitors); opening those does more than listen (joins a
// netfilter queue, connects to a bus), so they are refused before libpcap
// sees the name.

namespace capture {

enum class InterfaceCheck {
    Accepted,
    BadName,          // not a name the kernel would give an interface; could be taken for an option or a path
    OtherDeviceKind,  // a name libpcap takes for one of its other devices
    NoSuchInterface,  // no network interface of that name
};

InterfaceCheck CheckInterface(const char* name);

// How the interface stands while the helper captures on it.
enum class LinkState { Up, Down, Gone };

// index: the interface's index when the capture opened; another index under
// the same name is another interface, the old one gone.
LinkState CurrentLinkState(const char* name, unsigned index, int socketFd);

}  // namespace capture
