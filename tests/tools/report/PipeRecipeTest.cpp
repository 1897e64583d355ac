// The documented way to report a live capture through a pipe, run exactly as
// docs/report-command.md writes it: a real tcpdump on eth0 (one end of a
// veth pair in a private network namespace), frames injected at the other
// end. The pipeline must return by itself and list every injected service.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/capwrite/CapturePackets.h"

namespace {

namespace cw = capwrite;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of a document that pipe tcpdump into the report, as sh reads
// them (a man page writes each - as \-).
std::vector<std::string> RecipesIn(const std::string& document) {
    std::istringstream text(ReadAll(std::string(ZORVIK_SOURCE_DIR) + "/" + document));
    std::vector<std::string> recipes;
    std::string line;
    while (std::getline(text, line)) {
        for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at))
            line.erase(at, 1);
        if (line.find("tcpdump ") != std::string::npos &&
            line.find("| zorvik-report --transport file:-") != std::string::npos)
            recipes.push_back(line);
    }
    return recipes;
}

// Frames broadcast onto an interface, as another station sends them.
class FrameInjector {
public:
    explicit FrameInjector(const char* interfaceName) : m_fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))) {
        m_to.sll_family = AF_PACKET;
        m_to.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName));
        m_to.sll_halen = 6;
        std::memset(m_to.sll_addr, 0xFF, 6);
    }
    ~FrameInjector() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FrameInjector(const FrameInjector&) = delete;
    FrameInjector& operator=(const FrameInjector&) = delete;

    bool Valid() const { return m_fd >= 0 && m_to.sll_ifindex > 0; }
    bool Send(const cw::Bytes& frame) const {
        return sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                      sizeof m_to) == static_cast<ssize_t>(frame.size());
    }

private:
    int m_fd;
    sockaddr_ll m_to{};
};

TEST(PipeRecipe, TcpdumpIntoTheReportReturnsAndListsWhatCame) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (a private network namespace, a veth pair, tcpdump on it)";
    if (std::system("command -v tcpdump >/dev/null && command -v timeout >/dev/null") != 0)
        GTEST_SKIP() << "tcpdump or timeout is not installed";
    // The guide, the transports page and the man page give the one recipe.
    const std::vector<std::string> recipes = RecipesIn("docs/report-command.md");
    ASSERT_EQ(recipes.size(), 1u)
        << "docs/report-command.md should show the tcpdump | zorvik-report recipe once";
    const std::string recipe = recipes.front();
    for (const char* other : {"docs/transports.md", "data/man/zorvik-report.1.in"})
        for (const std::string& line : RecipesIn(other))
            EXPECT_EQ(line.substr(0, recipe.size()), recipe) << other << " shows another recipe";

    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    ASSERT_EQ(std::system("ip link set lo up && ip link add eth0 type veth peer name station && "
                          "ip link set eth0 up && ip link set station up"),
              0);

    char pattern[] = "/tmp/zorvik-recipe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, out = dir + "/out", err = dir + "/err";

    // The recipe as a user types it, zorvik-report found along PATH.
    const pid_t shell = fork();
    if (shell == 0) {
        setpgid(0, 0);  // the pipeline in a group of its own, to be ended whole if it hangs
        const char* searched = std::getenv("PATH");
        const std::string path =
            std::string(ZORVIK_BUILD_DIR) + ":" + (searched ? searched : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        unsetenv("TOLVSIPX");
        if (!std::freopen("/dev/null", "rb", stdin) || !std::freopen(out.c_str(), "wb", stdout) ||
            !std::freopen(err.c_str(), "wb", stderr))
            _exit(127);
        execl("/bin/sh", "sh", "-c", recipe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(shell, 0);

    // Once tcpdump listens, a station advertises services in every framing
    // tcpdump's "ipx" filter takes, a few times over (a fresh link may lose
    // the first frames), then falls silent: nothing more comes to write.
    const auto start = std::chrono::steady_clock::now();
    while (ReadAll(err).find("listening on eth0") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FrameInjector station("station");
    ASSERT_TRUE(station.Valid()) << std::strerror(errno);
    const struct {
        const char* name;
        cw::Framing framing;
    } services[] = {{"PIPE-ETHII", cw::Framing::EthernetII},
                    {"PIPE-RAW", cw::Framing::Raw8023},
                    {"PIPE-LLC", cw::Framing::Llc8022},
                    {"PIPE-SNAP", cw::Framing::Snap}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& service : services) {
            cw::ServiceEntry entry;
            entry.name = service.name;
            entry.type = 0x0004;
            entry.network[3] = 0x0A;
            entry.node[5] = 1;
            entry.socket = 0x0451;
            entry.hops = 1;
            cw::IpxEndpoint source;
            source.node[5] = 1;
            source.socket = cw::kSapSocket;
            EXPECT_TRUE(station.Send(cw::EthernetFrame(
                service.framing,
                cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, cw::SapResponse({entry})))));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // The pipeline returns by itself, well within the minute.
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(shell, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ended == 0) {
        kill(-shell, SIGKILL);
        waitpid(shell, &status, 0);
        ADD_FAILURE() << "the pipeline did not return within 60 s: " << recipe;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(err);
    }
    const std::string report = ReadAll(out);
    for (const auto& service : services)
        EXPECT_NE(report.find(std::string(service.name) + " "), std::string::npos) << service.name << "\n"
                                                                                   << report << ReadAll(err);
    EXPECT_NE(report.find("\r\n\r\nObject Count: 4"), std::string::npos) << report;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
