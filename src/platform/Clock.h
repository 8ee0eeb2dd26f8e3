#pragma once

#include <cstdint>

namespace quillmar {

// Time as the protocols see it: a millisecond count, pauses of the calling thread and the
// 1 ms busy wait after each acknowledged HID block.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t NowMs() const = 0;
    // Blocks the calling thread for `ms` milliseconds.
    virtual void SleepMs(std::uint32_t ms) = 0;
    // Spins for one millisecond without yielding the processor.
    virtual void BusyWaitOneMs() = 0;
};

}  // namespace quillmar
