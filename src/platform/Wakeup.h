#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillmar {

// Ends a thread's Clock::WaitUntilMs early: raised by any thread, lowered by the wait it ends.
// A raise that comes while nobody waits ends the next wait at once, so nothing raised between
// two waits is missed.
class Wakeup {
public:
    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void Raise();

    // What clocks build their waits from.

    // Whether a raise waits to be taken; lowers nothing.
    bool IsRaised();
    // These three return true when the wakeup was raised, and lower it. At once:
    bool TakeRaised();
    // After waiting at most `duration` of the machine's time:
    bool WaitFor(std::chrono::milliseconds duration);
    // After waiting until `timeUp()` holds, asked at the start and after every Recheck():
    bool WaitUntil(const std::function<bool()>& timeUp);
    // Makes a WaitUntil in progress ask its `timeUp` again: the clock's time moved.
    void Recheck();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace quillmar
