#include "platform/windows/WindowsClock.h"

#include <windows.h>

#include "platform/windows/TimerResolution.h"

namespace quillmar {
namespace {

// Even at 1 ms resolution Sleep may end up to a tick late: the last stretch of a pause is
// spun, so that it lasts what it says (the protocols pause 1 ms after every block).
constexpr std::uint32_t kSpunMs = 2;

}  // namespace

WindowsClock::WindowsClock() {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    ticksPerSecond_ = frequency.QuadPart;
}

std::int64_t WindowsClock::Ticks() const {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::uint64_t WindowsClock::NowMs() const {
    const std::int64_t ticks = Ticks();
    // In two parts, so that a counter running at several MHz for months does not overflow.
    return static_cast<std::uint64_t>(ticks / ticksPerSecond_ * 1000 +
                                      ticks % ticksPerSecond_ * 1000 / ticksPerSecond_);
}

void WindowsClock::SpinUntil(std::int64_t endTicks) const {
    while (Ticks() < endTicks) {
        ::YieldProcessor();
    }
}

void WindowsClock::SleepMs(std::uint32_t ms) {
    const std::int64_t end = Ticks() + ticksPerSecond_ * ms / 1000;
    if (ms > kSpunMs) {
        const TimerResolution fine;
        ::Sleep(ms - kSpunMs);
    }
    SpinUntil(end);
}

void WindowsClock::BusyWaitOneMs() {
    SpinUntil(Ticks() + ticksPerSecond_ / 1000);
}

}  // namespace quillmar
