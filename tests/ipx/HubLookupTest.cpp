// The DOSBox transport's hub name lookup against a name server that never
// answers (root only: private namespaces, see tests/support/SilentNameServer).

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>

#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tests/support/SilentNameServer.h"

namespace {

using namespace ipxtest;
using Clock = std::chrono::steady_clock;

std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A caller that waits through the hook (as the window does) and is told to
// stop after a while (as Stop or Close tell it).
struct StopAfter {
    Clock::time_point until;
    int calls = 0;
    int descriptor = -1;
};

int WaitUntilStopped(int descriptor, int timeoutMs, void* context) {
    auto* wait = static_cast<StopAfter*>(context);
    ++wait->calls;
    wait->descriptor = descriptor;
    pollfd readable{descriptor, POLLIN, 0};
    ::poll(&readable, 1, timeoutMs < 50 ? timeoutMs : 50);
    return Clock::now() < wait->until ? 1 : 0;
}

std::string OpenErrorText() {
    char text[256];
    TolvSipxGetOpenErrorText(text, sizeof text);
    return text;
}

// The name server would keep the lookup for ten seconds (two tries of five);
// the caller's stop ends the open at once, and opening again while that
// lookup is still under way joins it instead of starting another thread.
TEST(HubLookup, ACallerThatStopsIsNotHeldByASilentNameServer) {
    support::SilentNameServer nameServer(5, 2);
    std::string why;
    if (!nameServer.Ready(why))
        GTEST_SKIP() << why;
    const TransportSetting use("dosbox:lanparty.zorvik-test.example:213");
    const std::size_t threadsBefore = ThreadCount();

    for (int run = 0; run < 2; ++run) {
        StopAfter wait{Clock::now() + std::chrono::milliseconds(400)};
        TolvSipxSetWaitHook(WaitUntilStopped, &wait);
        Receiver receiver;
        const Clock::time_point start = Clock::now();
        const TOLVSIPX_STATUS status = receiver.Start();
        const auto took = Clock::now() - start;
        TolvSipxSetWaitHook(nullptr, nullptr);
        EXPECT_EQ(status, TOLVSIPX_STATUS_HUB_NOT_FOUND) << run;
        EXPECT_LT(took, std::chrono::seconds(3)) << "the open waited for the name server, not for the caller";
        EXPECT_GE(wait.calls, 2) << run;
        EXPECT_GE(wait.descriptor, 0) << run;
        EXPECT_NE(OpenErrorText().find("had not answered"), std::string::npos) << OpenErrorText();
    }
    EXPECT_GE(nameServer.Queries(), 1u)
        << "the lookup never reached the name server: the test proves nothing";
    EXPECT_LE(ThreadCount(), threadsBefore + 1) << "each open started a lookup of its own";
}

int GiveUpAtOnce(int, int, void*) { return 0; }

// Every name given up while its name server stays silent keeps a thread
// until the resolver gives up too: a caller that tries name after name is
// refused beyond a few, instead of piling up threads.
TEST(HubLookup, LookupsUnderWayAreBounded) {
    support::SilentNameServer nameServer(5, 2);
    std::string why;
    if (!nameServer.Ready(why))
        GTEST_SKIP() << why;
    const std::size_t threadsBefore = ThreadCount();
    TolvSipxSetWaitHook(GiveUpAtOnce, nullptr);
    for (int k = 0; k < 12; ++k) {
        const TransportSetting use("dosbox:hub" + std::to_string(k) + ".zorvik-test.example");
        Receiver receiver;
        EXPECT_EQ(receiver.Start(), k < 8 ? TOLVSIPX_STATUS_HUB_NOT_FOUND : TOLVSIPX_STATUS_OUT_OF_RESOURCES)
            << k;
    }
    TolvSipxSetWaitHook(nullptr, nullptr);
    EXPECT_LE(ThreadCount(), threadsBefore + 8);
    // An address needs no lookup, and goes on to the registration meanwhile.
    const TransportSetting use("dosbox:127.0.0.1:9");
    TolvSipxTestSetDosboxTimers(200, 0);
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_HUB_UNREACHABLE);
    TolvSipxTestReset();
}

// Without a hook the library waits by itself, as long as the resolver does:
// a silent name server ends in HUB_NOT_FOUND with the resolver's own words.
TEST(HubLookup, WithoutAHookTheResolversTimeOutEndsTheOpen) {
    support::SilentNameServer nameServer(1, 1);
    std::string why;
    if (!nameServer.Ready(why))
        GTEST_SKIP() << why;
    const TransportSetting use("dosbox:lanparty.zorvik-test.example");
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_HUB_NOT_FOUND);
    EXPECT_FALSE(OpenErrorText().empty());
    EXPECT_GE(nameServer.Queries(), 1u);
}

}  // namespace
