#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "platform/SystemClock.h"
#include "platform/VirtualClock.h"
#include "platform/Wakeup.h"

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

// Threads without a lane sleep in turn: each moves the one time by its own sleeps, and the
// observers see every millisecond once, in order.
TEST(VirtualClockTest, ThreadsSleepingSideBySideMoveTheTimeInTurn) {
    VirtualClock clock;
    std::vector<std::uint64_t> seen;
    clock.AddObserver([&](std::uint64_t now) { seen.push_back(now); });
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&clock] {
            for (int sleep = 0; sleep < 250; ++sleep) {
                clock.SleepMs(2);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(clock.NowMs(), 2000u);
    ASSERT_EQ(seen.size(), 2000u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], i + 1);
    }
}

// On lanes, each thread sees its own waits pass and no other's; the clock's time follows the
// furthest lane, with every millisecond observed once.
TEST(VirtualClockTest, EachLaneSeesOnlyItsOwnSleeps) {
    VirtualClock clock(1000);
    std::vector<std::uint64_t> seen;
    clock.AddObserver([&](std::uint64_t now) { seen.push_back(now); });
    const std::uint32_t sleeps[] = {700, 300, 1200};
    std::vector<std::uint64_t> lanesNow(std::size(sleeps));
    std::latch allOnLanes(std::ssize(sleeps));  // all start at the same time
    std::vector<std::thread> threads;
    for (std::size_t lane = 0; lane < std::size(sleeps); ++lane) {
        threads.emplace_back([&, lane] {
            const VirtualClock::Lane own(clock);
            const std::uint64_t start = clock.NowMs();
            allOnLanes.arrive_and_wait();
            for (std::uint32_t ms = 0; ms < sleeps[lane]; ms += 100) {
                clock.SleepMs(50);
                clock.BusyWaitOneMs();
                clock.SleepMs(49);
            }
            lanesNow[lane] = clock.NowMs() - start;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(lanesNow, (std::vector<std::uint64_t>{700, 300, 1200}));
    EXPECT_EQ(clock.NowMs(), 2200u);
    ASSERT_EQ(seen.size(), 1200u);
    EXPECT_EQ(seen.front(), 1001u);
    EXPECT_EQ(seen.back(), 2200u);
}

// A thread in WaitUntilMs moves no time: it returns when others have moved the time to its
// deadline, or at once for a raise, also one that came before it began to wait.
TEST(VirtualClockTest, AWaitEndsAtItsDeadlineOrAtARaise) {
    VirtualClock clock;
    Wakeup wakeup;
    std::atomic<int> ended = 0;
    bool raised = true;
    std::thread waiter([&] {
        raised = clock.WaitUntilMs(100, wakeup);
        ended = 1;
    });
    ASSERT_TRUE(clock.AwaitWaiting(1, std::chrono::seconds(20)));
    clock.Advance(99);
    ASSERT_TRUE(clock.AwaitWaiting(1, std::chrono::seconds(20)));
    EXPECT_EQ(ended, 0) << "ended before its deadline";
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(raised);

    std::thread raisedWaiter([&] { raised = clock.WaitUntilMs(60000, wakeup); });
    ASSERT_TRUE(clock.AwaitWaiting(1, std::chrono::seconds(20)));
    wakeup.Raise();
    raisedWaiter.join();
    EXPECT_TRUE(raised);

    wakeup.Raise();
    EXPECT_TRUE(clock.WaitUntilMs(60000, wakeup)) << "a raise before the wait was lost";
    EXPECT_FALSE(clock.WaitUntilMs(clock.NowMs(), wakeup)) << "the raise was not taken";
    EXPECT_EQ(clock.NowMs(), 100u);
}

// On a lane nobody else moves the thread's time: its wait passes to the deadline at once.
TEST(VirtualClockTest, OnALaneAWaitPassesToItsDeadline) {
    VirtualClock clock(10);
    Wakeup wakeup;
    const VirtualClock::Lane lane(clock);

    EXPECT_FALSE(clock.WaitUntilMs(250, wakeup));
    EXPECT_EQ(clock.NowMs(), 250u);
    wakeup.Raise();
    EXPECT_TRUE(clock.WaitUntilMs(900, wakeup));
    EXPECT_EQ(clock.NowMs(), 250u);
}

// The machine's clock: a raise ends a wait long before its deadline, and a deadline already
// passed ends it at once.
TEST(SystemClockTest, AWaitEndsAtARaiseOrAtOnceWhenItsDeadlinePassed) {
    SystemClock clock;
    Wakeup wakeup;
    bool raised = false;
    std::thread waiter([&] { raised = clock.WaitUntilMs(clock.NowMs() + 600000, wakeup); });
    wakeup.Raise();
    waiter.join();
    EXPECT_TRUE(raised);
    EXPECT_FALSE(clock.WaitUntilMs(clock.NowMs(), wakeup));
}

}  // namespace
}  // namespace quillmar
