#pragma once

#include <cstdint>

namespace quillmar {

class Wakeup;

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
    // Blocks the calling thread until NowMs() reaches `deadlineMs` or `wakeup` is raised,
    // whichever comes first (at once when either already happened); true when it was raised.
    // A thread that waits for other threads' work and for time at once (a station for its units
    // and its next look at the devices) waits here. The default waits on the machine's time,
    // which is what a clock that follows the machine's time needs.
    virtual bool WaitUntilMs(std::uint64_t deadlineMs, Wakeup& wakeup);
};

}  // namespace quillmar
