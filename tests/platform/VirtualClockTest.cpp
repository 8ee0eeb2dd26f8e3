#include <gtest/gtest.h>

#include <vector>

#include "platform/VirtualClock.h"

namespace quillmar {
namespace {

TEST(VirtualClockTest, ObserversSeeEveryMillisecondOfAWait) {
    VirtualClock clock(100);
    std::vector<std::uint64_t> seen;
    clock.AddObserver([&](std::uint64_t now) { seen.push_back(now); });

    clock.SleepMs(3);
    clock.BusyWaitOneMs();

    EXPECT_EQ(seen, (std::vector<std::uint64_t>{101, 102, 103, 104}));
    EXPECT_EQ(clock.NowMs(), 104u);
}

TEST(VirtualClockTest, ObserverMayRemoveItselfAndAddAnotherWhileItRuns) {
    VirtualClock clock;
    std::vector<int> calls;
    int first = 0;
    first = clock.AddObserver([&](std::uint64_t) {
        calls.push_back(1);
        clock.RemoveObserver(first);
        clock.AddObserver([&](std::uint64_t) { calls.push_back(2); });
    });

    clock.SleepMs(3);

    // The observer added during a step runs from the next step on.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

}  // namespace
}  // namespace quillmar
