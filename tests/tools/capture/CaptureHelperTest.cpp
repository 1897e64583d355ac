// The capture helper takes nothing but one interface name: every other
// argument list is refused before any capture is tried, with the usage and
// exit status 2, and nothing is written where the frames would go.

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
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

HelperRun RunHelper(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>("zorvik-capture")};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ZORVIK_CAPTURE, argv.data());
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

}  // namespace
