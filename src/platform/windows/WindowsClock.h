#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace quillmar {

// The machine's time from the performance counter: pauses sleep with 1 ms timer resolution
// and spin their last moment, and the 1 ms busy wait spins on the counter alone.
class WindowsClock : public Clock {
public:
    WindowsClock();

    std::uint64_t NowMs() const override;
    void SleepMs(std::uint32_t ms) override;
    void BusyWaitOneMs() override;

private:
    std::int64_t Ticks() const;
    void SpinUntil(std::int64_t endTicks) const;

    std::int64_t ticksPerSecond_;
};

}  // namespace quillmar
