#pragma once

namespace quillmar {

// Asks the system for 1 ms timer resolution while the object lives, so that sleeps and
// time-outs end within a millisecond of their time instead of the default tick of about 16 ms.
// The finer tick costs power, so it is held only around the waits that need it.
class TimerResolution {
public:
    TimerResolution();
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

private:
    bool granted_;
};

}  // namespace quillmar
