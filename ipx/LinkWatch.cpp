/*
 * Watches one interface through a routing netlink socket subscribed to link announcements. The
 * constructor resolves the name to an index and binds the socket; if either step fails the socket
 * stays invalid and WentDown only reports the latched flag. WentDown drains queued messages
 * without blocking and latches the down state once the interface is removed or reported without
 * IFF_UP.
 */
#include "ipx/LinkWatch.h"

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace ipx {

namespace {

// A name that no longer resolves counts as down, while a failed flag probe counts as up, so an
// unreadable state never marks the link down.
bool InterfaceIsUp(unsigned index) {
    ifreq request{};
    if (!if_indextoname(index, request.ifr_name))
        return false;
    util::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.Valid() || ioctl(probe.Get(), SIOCGIFFLAGS, &request) != 0)
        return true;  // cannot tell: leave it to libpcap
    return (request.ifr_flags & IFF_UP) != 0;
}

}  // namespace

LinkWatch::LinkWatch(const std::string& interfaceName) {
    m_index = if_nametoindex(interfaceName.c_str());
    if (m_index == 0)
        return;
    util::UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket.Valid())
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return;
    m_socket = std::move(socket);
}

bool LinkWatch::WentDown() {
    // Once latched, down stays down and nothing more is read.
    if (m_down || !m_socket.Valid())
        return m_down;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(m_socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            // ENOBUFS: announcements were lost, so the state is unknown; ask
            // the interface directly.
            if (errno == ENOBUFS) {
                if (!InterfaceIsUp(m_index))
                    m_down = true;
                continue;
            }
            if (errno == EINTR)
                continue;
            return m_down;  // EAGAIN: nothing more for now
        }
        if (from.nl_pid != 0)
            continue;  // only the kernel speaks for the links
        int left = static_cast<int>(got);
        for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK)
                continue;
            // Messages too short to hold an ifinfomsg are skipped before it is read.
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                continue;
            const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
            // A negative index cannot match, and is rejected before the unsigned cast.
            if (link->ifi_index < 0 || static_cast<unsigned>(link->ifi_index) != m_index)
                continue;
            // A report with IFF_UP never clears the flag; only removal or a missing IFF_UP sets
            // it.
            if (message->nlmsg_type == RTM_DELLINK || !(link->ifi_flags & IFF_UP))
                m_down = true;
        }
    }
}

}  // namespace ipx
