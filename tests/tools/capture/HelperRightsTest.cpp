// The capture helper's rights as another local user meets them (root only:
// the test makes the helper's installed forms and runs them as a throwaway
// user with no entry in the user database and no group of this system).
// - The environment is cleared before libpcap is called.
// - Set-user-id root (the package's fallback) or with the capability on its
//   file, it opens the capture as its caller, and once open it holds nothing.
// - A user who may not run it, or whose helper may not capture, is told so in
//   words, with the status for it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/capture/HelperProcess.h"

namespace {

using capturetest::HelperOptions;
using capturetest::HelperProcess;
using capturetest::kOutsiderUid;

// A folder that the throwaway user may enter, removed with what it holds.
class OpenFolder {
public:
    OpenFolder() {
        char path[] = "/tmp/zorvik-rights-XXXXXX";
        if (mkdtemp(path)) {
            m_path = path;
            chmod(path, 0755);
        }
    }
    ~OpenFolder() {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    bool Valid() const { return !m_path.empty(); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool CopyProgram(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    return in && out && chmod(to.c_str(), 0755) == 0;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The uid that owns the helper's packet socket: the one it had when libpcap
// created the socket. /proc/PID/net/packet lists each socket's owner by inode.
long PacketSocketOwner(pid_t pid) {
    std::vector<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(fds)) {
            char target[128] = {};
            const std::string link = folder + "/" + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && !std::strncmp(target, "socket:[", 8))
                inodes.emplace_back(target + 8, std::strlen(target + 8) - 1);
        }
        closedir(fds);
    }
    std::istringstream table(ReadWhole("/proc/" + std::to_string(pid) + "/net/packet"));
    std::string line;
    std::getline(table, line);  // sk RefCnt Type Proto Iface R Rmem User Inode
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string sk, refs, type, proto, iface, running, rmem, user, inode;
        fields >> sk >> refs >> type >> proto >> iface >> running >> rmem >> user >> inode;
        for (const std::string& wanted : inodes) {
            if (inode == wanted)
                return std::stol(user);
        }
    }
    return -1;
}

TEST(HelperRights, EnvironmentIsClearedBeforeOpening) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper must stay open on lo to be looked at";
    HelperProcess helper(
        HelperOptions{ZORVIK_CAPTURE,
                      "lo",
                      false,
                      {"ZORVIK_PROBE=caller-secret-4711", "DBUS_SESSION_BUS_ADDRESS=unix:path=/x"},
                      false});
    ASSERT_TRUE(helper.ReadHeader(5000)) << helper.Messages();
    const std::string environment = ReadWhole("/proc/" + std::to_string(helper.Pid()) + "/environ");
    EXPECT_EQ(environment.find("caller-secret-4711"), std::string::npos);
    EXPECT_EQ(environment.find("DBUS_SESSION_BUS_ADDRESS"), std::string::npos);
}

struct InstalledForm {
    const char* name;
    const char* setup;  // a shell command on the copied helper, "$1"
};

class HelperRights : public testing::TestWithParam<InstalledForm> {};

TEST_P(HelperRights, OpensAsItsCallerAndThenHoldsNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to install the helper set-user-id or with a capability";
    OpenFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string helperPath = folder.Path("zorvik-capture");
    ASSERT_TRUE(CopyProgram(ZORVIK_CAPTURE, helperPath));
    const std::string setup = std::string("sh -c '") + GetParam().setup + "' sh " + helperPath;
    if (std::system(setup.c_str()) != 0)
        GTEST_SKIP() << "cannot install the helper this way here: " << GetParam().setup;

    HelperProcess helper(HelperOptions{helperPath, "lo", true, {}, false});
    ASSERT_TRUE(helper.ReadHeader(5000)) << helper.Messages();
    const std::string uid = std::to_string(kOutsiderUid);
    EXPECT_EQ(capturetest::StatusLine(helper.Pid(), "Uid"),
              "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
    EXPECT_EQ(capturetest::StatusLine(helper.Pid(), "Gid"),
              "Gid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capturetest::StatusLine(helper.Pid(), set), std::string(set) + ":\t0000000000000000");
    EXPECT_EQ(capturetest::StatusLine(helper.Pid(), "NoNewPrivs"), "NoNewPrivs:\t1");
    // libpcap made its socket as the caller, not as root.
    EXPECT_EQ(PacketSocketOwner(helper.Pid()), static_cast<long>(kOutsiderUid));
}

INSTANTIATE_TEST_SUITE_P(
    Installed, HelperRights,
    testing::Values(InstalledForm{"SetUserIdRoot", "chown root:root \"$1\" && chmod 4755 \"$1\""},
                    InstalledForm{"FileCapability",
                                  "command -v setcap >/dev/null && setcap cap_net_raw+eip \"$1\""}),
    [](const testing::TestParamInfo<InstalledForm>& info) { return info.param.name; });

struct Refusal {
    const char* name;
    mode_t mode;        // of the helper copy, owned by root and the group of gid 1
    const char* words;  // what zorvik-report must say besides the status
};

class NotAllowedToCapture : public testing::TestWithParam<Refusal> {};

// zorvik-report run by the throwaway user, with the helper beside it.
TEST_P(NotAllowedToCapture, ReportSaysWhyAndHow) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the report as a throwaway user";
    const group* helperGroup = getgrgid(1);
    ASSERT_NE(helperGroup, nullptr) << "no group with id 1 here";
    const std::string groupName = helperGroup->gr_name;
    OpenFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string helperPath = folder.Path("zorvik-capture");
    ASSERT_TRUE(CopyProgram(ZORVIK_CAPTURE, helperPath));
    ASSERT_TRUE(CopyProgram(ZORVIK_REPORT, folder.Path("zorvik-report")));
    ASSERT_EQ(chown(helperPath.c_str(), 0, 1), 0);
    ASSERT_EQ(chmod(helperPath.c_str(), GetParam().mode), 0);

    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        if (setgroups(0, nullptr) != 0 ||
            setresgid(capturetest::kOutsiderGid, capturetest::kOutsiderGid, capturetest::kOutsiderGid) != 0 ||
            setresuid(kOutsiderUid, kOutsiderUid, kOutsiderUid) != 0)
            _exit(126);
        const std::string report = folder.Path("zorvik-report");
        execle(report.c_str(), "zorvik-report", "--transport", "eth:lo", "--duration", "1", nullptr,
               std::vector<const char*>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", nullptr}.data());
        _exit(127);
    }
    close(err[1]);
    std::string message;
    char buffer[1024];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(message.find("cannot capture on interface lo: not allowed to capture: "), std::string::npos)
        << message;
    std::string words = GetParam().words;
    for (std::size_t at; (at = words.find("GROUP")) != std::string::npos;)
        words.replace(at, 5, groupName);
    for (std::size_t at; (at = words.find("HELPER")) != std::string::npos;)
        words.replace(at, 6, helperPath);
    EXPECT_NE(message.find(words), std::string::npos) << message;
    EXPECT_NE(message.find("(status 80000014)"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Helper, NotAllowedToCapture,
    testing::Values(
        Refusal{"OutsideItsGroup", 0754,
                "only root and members of the group GROUP may run HELPER; add yourself with: sudo "
                "adduser \"$USER\" GROUP, then log in again"},
        Refusal{"WithoutTheCapability", 0755, "may not open the interface (zorvik-capture: lo: "},
        Refusal{"WithoutTheCapabilityToldHow", 0755,
                "it needs the CAP_NET_RAW capability: sudo setcap cap_net_raw+ep HELPER"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
