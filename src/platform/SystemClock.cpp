#include "platform/SystemClock.h"

#include <chrono>
#include <thread>

namespace quillmar {

std::uint64_t SystemClock::NowMs() const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SystemClock::SleepMs(std::uint32_t ms) {
    // The protocols pause for 1 ms after every acknowledged block; the scheduler's wake-up
    // lateness (tens of microseconds and more) would add a tenth to each of them. Sleep until
    // shortly before the end and spin the rest, so a pause lasts what it says.
    constexpr auto kSpin = std::chrono::microseconds(150);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (std::chrono::milliseconds(ms) > kSpin) {
        std::this_thread::sleep_until(end - kSpin);
    }
    while (std::chrono::steady_clock::now() < end) {
    }
}

void SystemClock::BusyWaitOneMs() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace quillmar
