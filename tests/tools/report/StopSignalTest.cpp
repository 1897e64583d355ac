// Stop signals that arrive while the program is busy: they wait blocked, are
// taken when the loop looks, and one still waiting at the end never kills
// the program before it has written its report.

#include <csignal>

#include <gtest/gtest.h>

#include "tools/common/StopSignal.h"

namespace {

TEST(StopSignal, TakesASignalThatArrivedWhileBusy) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const tools::StopSignal stop;
        EXPECT_FALSE(stop.TakePending());
        raise(signal);  // blocked: it waits
        EXPECT_FALSE(stop.Requested());
        EXPECT_TRUE(stop.TakePending());
        EXPECT_TRUE(stop.Requested());
        EXPECT_EQ(stop.SignalNumber(), signal);
    }
}

// Were the signal left pending, restoring the default action on the way out
// would end this test process.
TEST(StopSignal, ASignalStillWaitingAtTheEndDoesNotKill) {
    for (const int signal : {SIGINT, SIGTERM}) {
        {
            const tools::StopSignal stop;
            raise(signal);
        }
        sigset_t pending;
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, signal));
    }
}

}  // namespace
