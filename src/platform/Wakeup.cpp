/*
 * One flag under a mutex: Raise sets it and wakes the waiters, and the call that takes it reads
 * and lowers it under the same lock, so one raise ends at most one wait.
 */
#include "platform/Wakeup.h"

#include <utility>

namespace quillmar {

void Wakeup::Raise() {
    const std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
}

bool Wakeup::TakeRaised() {
    const std::lock_guard lock(mutex_);
    return std::exchange(raised_, false);
}

bool Wakeup::IsRaised() {
    const std::lock_guard lock(mutex_);
    return raised_;
}

bool Wakeup::WaitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, duration, [this] { return raised_; });
    return std::exchange(raised_, false);
}

bool Wakeup::WaitUntil(const std::function<bool()>& timeUp) {
    std::unique_lock lock(mutex_);
    // Runs timeUp with mutex_ held, so it must not call back into this Wakeup.
    changed_.wait(lock, [this, &timeUp] { return raised_ || timeUp(); });
    return std::exchange(raised_, false);
}

void Wakeup::Recheck() {
    // Taken, so that a wait between asking `timeUp` and sleeping cannot miss this.
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
}

}  // namespace quillmar
