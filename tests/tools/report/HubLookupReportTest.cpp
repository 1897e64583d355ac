// zorvik-report on a DOSBox hub whose name a name server never answers
// (root only: private namespaces, see tests/support/SilentNameServer): the
// wait ends at --duration and on Ctrl+C, and the message says the name could
// not be resolved.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/SilentNameServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ended {
    int exitCode = -1;  // -1: still running after 8 s, and killed
    std::string err;
    Clock::duration took{};
};

// Runs the report on the hub name; sends SIGINT after interruptAfterMs when that is not negative.
Ended RunReport(const std::vector<std::string>& args, int interruptAfterMs) {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errPipe[1], 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::setenv("TOLVSIPX", "dosbox:lanparty.zorvik-test.example", 1);
        std::vector<char*> argv{const_cast<char*>(ZORVIK_REPORT)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(ZORVIK_REPORT, argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    if (interruptAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
        ::kill(pid, SIGINT);
    }
    Ended ended;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > std::chrono::seconds(8)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended.took = Clock::now() - start;
    if (status != -1 && WIFEXITED(status))
        ended.exitCode = WEXITSTATUS(status);
    char buffer[4096];
    for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        ended.err.append(buffer, static_cast<std::size_t>(got));
    ::close(errPipe[0]);
    return ended;
}

struct LookupCase {
    const char* name;
    std::vector<std::string> args;
    int interruptAfterMs;
};

class ReportHubLookup : public ::testing::TestWithParam<LookupCase> {};

// The name server would keep the lookup ten seconds (two tries of five).
TEST_P(ReportHubLookup, TheWaitEndsAndSaysTheNameCouldNotBeResolved) {
    support::SilentNameServer nameServer(5, 2);
    std::string why;
    if (!nameServer.Ready(why))
        GTEST_SKIP() << why;
    const Ended ended = RunReport(GetParam().args, GetParam().interruptAfterMs);
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    EXPECT_LT(ended.took, std::chrono::seconds(4)) << "it waited for the name server";
    EXPECT_NE(
        ended.err.find("zorvik-report: cannot reach the DOSBox hub lanparty.zorvik-test.example: the host "
                       "name cannot be resolved"),
        std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("(status 80000009)"), std::string::npos) << ended.err;
    EXPECT_GE(nameServer.Queries(), 1u)
        << "the lookup never reached the name server: the test proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportHubLookup,
                         ::testing::Values(LookupCase{"Duration", {"--duration", "1"}, -1},
                                           LookupCase{"CtrlC", {"--duration", "60"}, 700}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
