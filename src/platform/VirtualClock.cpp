/*
 * Keeps simulated time in one atomic counter that one thread at a time moves in 1 ms steps,
 * running the observers after each. SleepMs on a lane raises the lane's own time and pulls the
 * counter up to it through AdvanceTo; off a lane it adds to the counter through Advance. A thread
 * without a lane in WaitUntilMs registers its deadline and blocks until RecheckWaiters or a raise
 * wakes it. Locks are taken in the order moving_, mutex_, then the Wakeup's own.
 */
#include "platform/VirtualClock.h"

#include <utility>
#include <vector>

#include "platform/Wakeup.h"

namespace quillmar {
namespace {

// The innermost lane of this thread, whatever its clock; each lane knows the one it hides.
thread_local VirtualClock::Lane* tInnermostLane = nullptr;

}  // namespace

// The time is read before this lane becomes the innermost, so a lane nested in another of the same
// clock starts at that lane's time. Lanes must end on their own thread, in reverse order.
VirtualClock::Lane::Lane(VirtualClock& clock)
    : clock_(clock), now_(clock.NowMs()), outer_(tInnermostLane) {
    tInnermostLane = this;
}

VirtualClock::Lane::~Lane() {
    // Unlinked first, or OwnLane would find this lane instead of the one around it.
    tInnermostLane = outer_;
    if (Lane* outer = clock_.OwnLane(); outer != nullptr && outer->now_ < now_) {
        outer->now_ = now_;  // what the thread waited here, it waited there too
    }
}

VirtualClock::Lane* VirtualClock::OwnLane() const {
    for (Lane* lane = tInnermostLane; lane != nullptr; lane = lane->outer_) {
        if (&lane->clock_ == this) {
            return lane;
        }
    }
    return nullptr;
}

std::uint64_t VirtualClock::NowMs() const {
    if (const Lane* lane = OwnLane()) {
        return lane->now_;
    }
    return now_.load();
}

void VirtualClock::SleepMs(std::uint32_t ms) {
    if (Lane* lane = OwnLane()) {
        lane->now_ += ms;
        AdvanceTo(lane->now_);
        return;
    }
    Advance(ms);
}

bool VirtualClock::WaitUntilMs(std::uint64_t deadlineMs, Wakeup& wakeup) {
    if (Lane* lane = OwnLane()) {
        if (wakeup.TakeRaised()) {
            return true;
        }
        if (lane->now_ < deadlineMs) {
            lane->now_ = deadlineMs;
            AdvanceTo(deadlineMs);
        }
        return false;
    }
    {
        const std::lock_guard lock(mutex_);
        waiters_[&wakeup] = deadlineMs;
        waitingChanged_.notify_all();
    }
    // The predicate runs under the wakeup's mutex, so it reads only the atomic now_: locking
    // mutex_ there could deadlock with RecheckWaiters, which takes the two in the opposite order.
    const bool raised = wakeup.WaitUntil([this, deadlineMs] { return now_.load() >= deadlineMs; });
    {
        const std::lock_guard lock(mutex_);
        waiters_.erase(&wakeup);
        waitingChanged_.notify_all();
    }
    return raised;
}

void VirtualClock::Advance(std::uint64_t ms) {
    {
        const std::lock_guard moving(moving_);
        for (std::uint64_t step = 0; step < ms; ++step) {
            const std::uint64_t now = now_.load() + 1;
            now_.store(now);
            // A snapshot of the ids, so that observers can change the set while they run.
            std::vector<int> ids;
            {
                const std::lock_guard lock(mutex_);
                ids.reserve(observers_.size());
                for (const auto& [id, observer] : observers_) {
                    ids.push_back(id);
                }
            }
            for (int id : ids) {
                Observer observer;
                {
                    const std::lock_guard lock(mutex_);
                    const auto found = observers_.find(id);
                    if (found == observers_.end()) {
                        continue;
                    }
                    observer = found->second;  // may remove itself while running
                }
                // Runs without mutex_, which AddObserver and RemoveObserver lock.
                observer(now);
            }
        }
    }
    RecheckWaiters();
}

void VirtualClock::AdvanceTo(std::uint64_t targetMs) {
    if (now_.load() >= targetMs) {
        return;
    }
    {
        const std::lock_guard moving(moving_);
        // Read again under moving_, since another thread may have moved the time meanwhile: at 120
        // with a target of 150, 30 steps remain.
        const std::uint64_t now = now_.load();
        if (now < targetMs) {
            Advance(targetMs - now);
        }
    }
}

void VirtualClock::RecheckWaiters() {
    const std::lock_guard lock(mutex_);
    for (const auto& [wakeup, deadline] : waiters_) {
        if (deadline <= now_.load()) {
            wakeup->Recheck();
        }
    }
    waitingChanged_.notify_all();
}

// Needs mutex_ held. Waits already due or raised are left out, as their threads are about to go
// on.
std::size_t VirtualClock::WaitingForLater() const {
    std::size_t count = 0;
    for (const auto& [wakeup, deadline] : waiters_) {
        if (deadline > now_.load() && !wakeup->IsRaised()) {
            ++count;
        }
    }
    return count;
}

bool VirtualClock::AwaitWaiting(std::size_t threads, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return waitingChanged_.wait_for(lock, limit,
                                    [this, threads] { return WaitingForLater() >= threads; });
}

int VirtualClock::AddObserver(Observer observer) {
    const std::lock_guard lock(mutex_);
    const int id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void VirtualClock::RemoveObserver(int id) {
    const std::lock_guard lock(mutex_);
    observers_.erase(id);
}

}  // namespace quillmar
