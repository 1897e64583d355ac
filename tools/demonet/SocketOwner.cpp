#include "tools/demonet/SocketOwner.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace demonet {

namespace {

// What one table says about the address: the owner of a socket bound to it
// exactly, and of one bound to every address on its port.
struct Owners {
    std::optional<uid_t> exact;
    std::optional<uid_t> wildcard;
};

// Each line: "sl local rem st tx:rx tr:when retrnsmt uid ...", the local
// address as HEXADDR:HEXPORT, the address printed as 32-bit words in the
// kernel's byte order (one word for IPv4, four for IPv6).
void Scan(const char* path, int words, const std::uint32_t (&wanted)[4], unsigned wantedPort,
          Owners& owners) {
    std::FILE* table = std::fopen(path, "re");
    if (table == nullptr)
        return;  // no such table: IPv6 is off, or /proc is not there
    char line[512];
    if (std::fgets(line, sizeof line, table) == nullptr) {  // the heading
        std::fclose(table);
        return;
    }
    while (std::fgets(line, sizeof line, table) != nullptr) {
        unsigned slot = 0, localPort = 0;
        std::uint32_t local[4] = {};
        unsigned long uid = 0;
        bool parsed = false;
        if (words == 1)
            parsed = std::sscanf(line, " %u: %8X:%4X %*[0-9A-Fa-f]:%*4X %*2X %*8X:%*8X %*2X:%*8X %*8X %lu",
                                 &slot, &local[0], &localPort, &uid) == 4;
        else
            parsed = std::sscanf(line,
                                 " %u: %8X%8X%8X%8X:%4X %*[0-9A-Fa-f]:%*4X %*2X %*8X:%*8X %*2X:%*8X %*8X %lu",
                                 &slot, &local[0], &local[1], &local[2], &local[3], &localPort, &uid) == 7;
        if (!parsed || localPort != wantedPort)
            continue;
        bool exact = true;
        bool any = true;
        for (int k = 0; k < words; ++k) {
            exact = exact && local[k] == wanted[k];
            any = any && local[k] == 0;
        }
        if (exact && !owners.exact)
            owners.exact = static_cast<uid_t>(uid);
        else if (any && !owners.wildcard)
            owners.wildcard = static_cast<uid_t>(uid);
    }
    std::fclose(table);
}

enum class DiagAnswer { Found, NoSuchSocket, Unavailable };

// One exact lookup through NETLINK_SOCK_DIAG.
DiagAnswer AskSocketDiag(const sockaddr_in& address, const sockaddr_in& peer, uid_t& owner) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return DiagAnswer::Unavailable;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_UDP;
    message.request.idiag_states = ~0u;
    // The kernel looks the socket up as it delivers a datagram: "source" is
    // the sender (the hub), "destination" the socket's own address.
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dport = address.sin_port;
    message.request.id.idiag_dst[0] = address.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    DiagAnswer answer = DiagAnswer::Unavailable;
    timeval patience{1, 0};  // the kernel answers at once; this only bounds a surprise
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
        if (got >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(header, static_cast<unsigned>(got))) {
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
                answer = DiagAnswer::Found;
            } else if (header->nlmsg_type == NLMSG_ERROR &&
                       header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                       static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT) {
                answer = DiagAnswer::NoSuchSocket;
            }
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace

std::optional<uid_t> LocalUdpSocketOwner(const sockaddr_in& address, const sockaddr_in& peer) {
    uid_t owner = 0;
    switch (AskSocketDiag(address, peer, owner)) {
    case DiagAnswer::Found:
        return owner;
    case DiagAnswer::NoSuchSocket:
        return std::nullopt;
    case DiagAnswer::Unavailable:
        break;  // no udp_diag in this kernel: read the tables
    }
    return LocalUdpSocketOwnerFromTables(address);
}

std::optional<uid_t> LocalUdpSocketOwnerFromTables(const sockaddr_in& address) {
    const unsigned wantedPort = ntohs(address.sin_port);
    // The address as each table prints it: the IPv4 word, and the four words
    // of the IPv4-mapped IPv6 address ::ffff:a.b.c.d, which a dual-stack IPv6
    // socket sends from.
    std::uint32_t v4[4] = {address.sin_addr.s_addr, 0, 0, 0};
    std::uint8_t mappedBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::memcpy(mappedBytes + 12, &address.sin_addr.s_addr, 4);
    std::uint32_t mapped[4] = {};
    std::memcpy(mapped, mappedBytes, sizeof mapped);

    Owners v4Owners;
    Owners v6Owners;
    Scan("/proc/net/udp", 1, v4, wantedPort, v4Owners);
    Scan("/proc/net/udp6", 4, mapped, wantedPort, v6Owners);
    // A socket bound to exactly this address speaks for it before one bound to
    // every address (0.0.0.0, or :: that takes IPv4 too).
    if (v4Owners.exact)
        return v4Owners.exact;
    if (v6Owners.exact)
        return v6Owners.exact;
    if (v4Owners.wildcard)
        return v4Owners.wildcard;
    return v6Owners.wildcard;
}

}  // namespace demonet
