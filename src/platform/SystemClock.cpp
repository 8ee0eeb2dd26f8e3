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
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemClock::BusyWaitOneMs() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace quillmar
