// zorvik-monitor on a live interface (root only, in a private network
// namespace of this test's own): the capture helper it starts is killed, and
// the monitor tells it, starts a new helper and hears the network again.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/demonet/ChildProcess.h"
#include "tools/capwrite/CapturePackets.h"

namespace {

namespace cw = capwrite;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// This process (and what it starts) in a network of its own, with a veth pair
// whose ends are both up; "" when done, else why not.
std::string EnterPrivateNetworkWithVeth() {
    if (geteuid() != 0)
        return "needs root (a private network namespace and raw sockets)";
    // Opened in binary and read whole; a file that does not exist yet reads as an empty string, so
    // the polling below can start before the monitor has written anything.
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    // The shell commands inherit the new namespace, so the veth pair lives and dies with it; the
    // && chain stops at the first failing step. Frames sent into m1 come out of m0.
    if (std::system("ip link set lo up && ip link add m0 type veth peer name m1 && ip link set m0 up && "
                    "ip link set m1 up") != 0)
        return "cannot create a veth pair (is iproute2 installed?)";
    return {};
}

// The pid of the process whose parent is parent and whose program is path; -1 if none.
pid_t ChildRunning(pid_t parent, const std::string& path) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the numeric entries under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        // With error_code, a process that vanished or cannot be read gives an empty path, which
        // never matches, so it is skipped rather than thrown on.
        if (fs::read_symlink(entry.path() / "exe", error) != fs::path(path))
            continue;
        // The parent is the fourth field of stat, after the command in parentheses.
        const std::string stat = ReadAll(entry.path().string() + "/stat");
        // The last ')' is used because the command itself may hold ')' or spaces: for "9 (a) b) S
        // 45 …", the text after it is " S 45", giving state 'S' and parent 45.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = -1;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

class Injector {
public:
    // A failed socket leaves m_fd at -1; the destructor then closes nothing.
    Injector() : m_fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))) {
        m_to.sll_family = AF_PACKET;
        // m1 is looked up once, so the Injector must be built after the veth pair exists, as the
        // test does.
        m_to.sll_ifindex = static_cast<int>(if_nametoindex("m1"));
        m_to.sll_halen = 6;
        // All six destination bytes 0xFF: the Ethernet broadcast address.
        std::memset(m_to.sll_addr, 0xFF, 6);
    }
    ~Injector() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    void Announce(const std::string& name) const {
        cw::ServiceEntry entry;
        entry.name = name;
        entry.type = 4;
        entry.node[5] = 1;
        entry.socket = 0x0451;
        entry.hops = 1;
        cw::IpxEndpoint source;
        source.node[5] = 1;
        source.socket = cw::kSapSocket;
        const cw::Bytes frame =
            cw::EthernetFrame(cw::Framing::EthernetII,
                              cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, cw::SapResponse({entry})));
        // The send result is not checked; AnnounceUntil repeats the announcement on each round
        // instead.
        sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
    }

private:
    int m_fd;
    sockaddr_ll m_to{};
};

// Announces name until the events hold a line with every one of words; false after limit.
bool AnnounceUntil(const Injector& injector, const std::string& name, const std::string& events,
                   const std::vector<std::string>& words, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // An empty name sends nothing and only watches the events file.
        if (!name.empty())
            injector.Announce(name);
        // Waiting before each read gives the monitor time to hear the frame and write its line.
        std::this_thread::sleep_for(100ms);
        std::istringstream lines(ReadAll(events));
        for (std::string line; std::getline(lines, line);) {
            bool all = true;
            for (const std::string& word : words)
                all = all && line.find(word) != std::string::npos;
            if (all)
                return true;
        }
    }
    return false;
}

TEST(MonitorLive, HelperThatDiesIsToldAndAnotherIsStarted) {
    const std::string why = EnterPrivateNetworkWithVeth();
    if (!why.empty())
        GTEST_SKIP() << "live monitor test skipped: " << why;
    char pattern[] = "/tmp/zorvik-monitor-live-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string events = std::string(pattern) + "/events.jsonl";
    const Injector injector;

    // Started after unshare, so the monitor and its helper share this namespace and can see m0.
    ChildProcess monitor(ZORVIK_MONITOR, {"--transport", "eth:m0", "--events", events});
    // Announced repeatedly because the helper may not be capturing yet when the first frames go
    // out.
    ASSERT_TRUE(AnnounceUntil(injector, "LIVE-BEFORE", events, {R"("event":"up")", "LIVE-BEFORE"}, 15s))
        << ReadAll(events);

    // The monitor is found as this process's child, and the helper as the monitor's child.
    pid_t monitorPid = ChildRunning(getpid(), ZORVIK_MONITOR);
    ASSERT_GT(monitorPid, 0);
    const pid_t helper = ChildRunning(monitorPid, ZORVIK_CAPTURE);
    ASSERT_GT(helper, 0) << "no capture helper under the monitor";
    // SIGKILL leaves the helper no chance to exit in order, so only the monitor can notice the
    // loss.
    ASSERT_EQ(kill(helper, SIGKILL), 0);

    EXPECT_TRUE(
        AnnounceUntil(injector, "", events, {R"("event":"transport_down","transport":"eth:m0")"}, 10s))
        << ReadAll(events);
    EXPECT_TRUE(AnnounceUntil(injector, "", events, {R"("event":"transport_up","transport":"eth:m0")"}, 10s))
        << ReadAll(events);
    // A new name is needed: LIVE-BEFORE is already up, so only a fresh "up" proves the new helper
    // hears m1.
    EXPECT_TRUE(AnnounceUntil(injector, "LIVE-AFTER", events, {R"("event":"up")", "LIVE-AFTER"}, 10s))
        << ReadAll(events);
    const pid_t second = ChildRunning(monitorPid, ZORVIK_CAPTURE);
    EXPECT_GT(second, 0);
    // A different pid shows another helper was started rather than the killed one reported again.
    EXPECT_NE(second, helper);

    monitor.Signal(SIGTERM);
    const std::optional<int> status = monitor.Wait(10s);
    ASSERT_TRUE(status);
    // A monitor ended by a signal counts as -1, so only a normal exit 0 passes.
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
    fs::remove_all(pattern);
}

}  // namespace
