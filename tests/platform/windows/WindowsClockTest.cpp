#include "platform/windows/WindowsClock.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

// Only the lower bounds: a pause and the busy wait never end early. How close they come to
// their time is a matter for the benchmarks.
TEST(WindowsClockTest, PausesLastAtLeastWhatTheySay) {
    WindowsClock clock;
    for (const std::uint32_t ms : {1u, 2u, 3u, 25u}) {
        const std::uint64_t start = clock.NowMs();
        clock.SleepMs(ms);
        EXPECT_GE(clock.NowMs() - start, ms) << ms;
    }
    const std::uint64_t start = clock.NowMs();
    for (int i = 0; i < 5; ++i) {
        clock.BusyWaitOneMs();
    }
    EXPECT_GE(clock.NowMs() - start, 5u);
}

}  // namespace
}  // namespace quillmar
