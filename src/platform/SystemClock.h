#pragma once

#include "platform/Clock.h"

namespace quillmar {

// The real time of the machine (a monotonic clock).
class SystemClock : public Clock {
public:
    std::uint64_t NowMs() const override;
    void SleepMs(std::uint32_t ms) override;
    void BusyWaitOneMs() override;
};

}  // namespace quillmar
