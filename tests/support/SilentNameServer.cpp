/*
 * Sets up the silent name server step by step in the constructor: root check, private namespaces,
 * loopback up, a socket on port 53, then a resolv.conf bind-mounted in place. The first failing
 * step stores its reason in m_why and stops, and Ready reports that reason. Queries drains the
 * socket without blocking and keeps a running count.
 */
#include "tests/support/SilentNameServer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

namespace {

// Reads errno, so it must be called before anything else can change it.
std::string Failed(const char* what) { return std::string(what) + " failed: " + std::strerror(errno); }

bool LoopbackUp() {
    const util::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps the others; both ioctls must succeed.
    bool up = ::ioctl(fd.Get(), SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return up && ::ioctl(fd.Get(), SIOCSIFFLAGS, &request) == 0;
}

}  // namespace

SilentNameServer::SilentNameServer(int timeoutSeconds, int attempts) {
    if (::geteuid() != 0) {
        m_why = "needs root (private mount and network namespaces)";
        return;
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        m_why = Failed("unshare(CLONE_NEWNS | CLONE_NEWNET)");
        return;
    }
    // A recursively private root keeps the later bind mount over /etc/resolv.conf from propagating
    // outside this mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_why = Failed("making / private");
        return;
    }
    if (!LoopbackUp()) {
        m_why = Failed("bringing lo up");
        return;
    }
    // Non-blocking, so Queries can read until empty without waiting; the loopback address belongs
    // to the new network namespace.
    m_socket.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    if (!m_socket ||
        ::bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        m_why = Failed("binding 127.0.0.1:53");
        return;
    }
    char path[] = "/tmp/zorvik-resolv-XXXXXX";
    // Only creates the file under a unique name; the descriptor closes at once and the file is
    // written by name below.
    if (!util::UniqueFd(::mkstemp(path))) {
        m_why = Failed("mkstemp");
        return;
    }
    {
        // The inner scope closes and flushes the stream before the file is mounted.
        std::ofstream out(path);
        out << "nameserver 127.0.0.1\noptions timeout:" << timeoutSeconds << " attempts:" << attempts << "\n";
    }
    // The bind mount holds the file; its name can go at once.
    const bool bound = ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // errno is saved because unlink may change it before Failed reads it.
    const int error = errno;
    ::unlink(path);
    if (!bound) {
        errno = error;
        m_why = Failed("binding a resolv.conf over /etc/resolv.conf");
    }
}

bool SilentNameServer::Ready(std::string& why) const {
    why = m_why;
    return m_why.empty();
}

std::size_t SilentNameServer::Queries() {
    char query[512];
    // Each successful recv is one query; the loop ends when recv fails, as it does once no
    // datagram is waiting, and the count adds up over calls.
    while (m_socket && ::recv(m_socket.Get(), query, sizeof query, MSG_DONTWAIT) >= 0)
        ++m_queries;
    return m_queries;
}

}  // namespace support
