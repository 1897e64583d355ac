#include "tests/ipx/PrivateNetwork.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ipxtest {

bool EnterPrivateNetwork(std::string& why) {
    static int state = 0;  // 0 not tried, 1 inside, -1 impossible
    static std::string reason;
    if (state == 0) {
        if (geteuid() != 0) {
            reason = "needs root (a private network namespace and raw sockets)";
        } else if (unshare(CLONE_NEWNET) != 0) {
            reason = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
        } else if (std::system("ip link set lo up") != 0) {
            reason = "`ip link set lo up` failed (is iproute2 installed?)";
        }
        state = reason.empty() ? 1 : -1;
    }
    why = reason;
    return state == 1;
}

bool AddVethPair(const std::string& a, const std::string& b) {
    const std::string command = "ip link add " + a + " type veth peer name " + b + " && ip link set " + a +
                                " up && ip link set " + b + " up";
    return std::system(command.c_str()) == 0;
}

int InterfaceIndex(const char* name) { return static_cast<int>(if_nametoindex(name)); }

FrameInjector::FrameInjector(const char* interfaceName)
    : m_fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))) {
    m_to.sll_family = AF_PACKET;
    m_to.sll_ifindex = InterfaceIndex(interfaceName);
    m_to.sll_halen = 6;
    std::memset(m_to.sll_addr, 0xFF, 6);
}

ssize_t FrameInjector::Send(const capwrite::Bytes& frame) const {
    return sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
}

void FrameInjector::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace ipxtest
