// The capture helper takes nothing but the name of one network interface (or
// any): every other argument list is refused before any capture is tried,
// with the usage and exit status 2, and names that libpcap would open as
// another kind of device are refused with status 4, before libpcap sees them;
// nothing is written where the frames would go.

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipx/CaptureHelper.h"

namespace {

struct HelperRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

HelperRun RunHelper(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                    bool closeOutput = false) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (closeOutput)
            close(STDOUT_FILENO);
        alarm(5);  // a helper that hangs ends with SIGALRM
        std::vector<char*> argv{const_cast<char*>("zorvik-capture")};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        execve(ZORVIK_CAPTURE, argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    HelperRun run;
    run.out = Drain(out[0]);
    run.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(CaptureHelper, RefusesAnythingButOneInterfaceName) {
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"eth0", "eth1"},
        {"-i", "eth0"},
        {"--help"},
        {""},
        {"a/b"},
        {"../../etc"},
        {"eth0:1"},
        {"eth 0"},
        {"."},
        {"sixteen-letters!"},
        {"eth0\n"},
    };
    for (const auto& args : refused) {
        const HelperRun run = RunHelper(args);
        std::string shown;
        for (const std::string& arg : args)
            shown += "[" + arg + "]";
        EXPECT_EQ(run.exitCode, ipx::capture_helper::kExitUsage) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err.find("usage: zorvik-capture IFNAME"), std::string::npos) << shown;
    }
}

// Opening these does more than listen: binds a netfilter queue or log (which
// needs CAP_NET_ADMIN), connects to a D-Bus bus, reads USB or Bluetooth
// traffic. Refused whoever runs the helper, root included.
TEST(CaptureHelper, RefusesLibpcapsOtherDeviceKinds) {
    const char* refused[] = {"nfqueue", "nflog",      "dbus-system",   "dbus-session", "usbmon0",
                             "usbmon",  "bluetooth0", "bluetooth-mon", "rdma0",        "nosuch-ifc0"};
    for (const char* name : refused) {
        const HelperRun run = RunHelper({name});
        EXPECT_EQ(run.exitCode, ipx::capture_helper::kExitNoSuchInterface) << name << ": " << run.err;
        EXPECT_EQ(run.out, "") << name;
        const bool said = run.err.find("not a network interface") != std::string::npos ||
                          run.err.find("no such network interface") != std::string::npos;
        EXPECT_TRUE(said) << name << ": " << run.err;
    }
}

// With standard output closed, the capture's socket would take its number and
// the stream would go onto the network: the helper refuses to start.
TEST(CaptureHelper, RefusesAClosedStandardOutput) {
    const HelperRun run = RunHelper({"lo"}, {}, true);
    EXPECT_EQ(run.exitCode, ipx::capture_helper::kExitUsage) << run.err;
    EXPECT_NE(run.err.find("standard output is closed"), std::string::npos) << run.err;
}

// A caller who points DBUS_SESSION_BUS_ADDRESS at a bus of their own gets no
// connection from the helper, which holds the capture capability.
TEST(CaptureHelper, NeverConnectsToACallersBus) {
    char folder[] = "/tmp/zorvik-bus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bus";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    const HelperRun run = RunHelper({"dbus-session"}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + path});
    EXPECT_EQ(run.exitCode, ipx::capture_helper::kExitNoSuchInterface) << run.err;
    const int accepted = accept(listener, nullptr, nullptr);
    EXPECT_LT(accepted, 0) << "the helper connected to the caller's bus";
    if (accepted >= 0)
        close(accepted);
    close(listener);
    unlink(path.c_str());
    rmdir(folder);
}

}  // namespace
