#include "sim/SimTimeline.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/VirtualClock.h"

namespace quillmar::sim {
namespace {

// Set while this thread runs an action: what the action looks at through the devices is the
// moment it runs at, and must not run further actions under it.
thread_local bool tInAction = false;

}  // namespace

SimTimeline::SimTimeline(Clock& clock) : clock_(clock) {
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(&clock_)) {
        observer_ = virtualClock->AddObserver([this](std::uint64_t) { RunDue(); });
    } else {
        server_ = std::thread([this] { ServeOnMachineTime(); });
    }
}

SimTimeline::~SimTimeline() {
    if (observer_ != 0) {
        static_cast<VirtualClock&>(clock_).RemoveObserver(observer_);
    }
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (server_.joinable()) {
        server_.join();
    }
}

std::uint64_t SimTimeline::Now() const {
    // The clock's own time, not a lane's: an action is due for every thread at once.
    if (observer_ != 0) {
        VirtualClock& virtualClock = static_cast<VirtualClock&>(clock_);
        return virtualClock.SharedNowMs();
    }
    return clock_.NowMs();
}

void SimTimeline::At(std::uint64_t dueMs, std::function<void()> action) {
    {
        const std::lock_guard lock(mutex_);
        actions_.emplace(dueMs, std::move(action));
    }
    changed_.notify_all();
}

void SimTimeline::RunDue() {
    if (tInAction) {
        return;
    }
    std::unique_lock runner(running_, std::try_to_lock);
    if (!runner.owns_lock()) {
        // Another thread runs them now; what it runs is due for this one too, so wait for it.
        runner.lock();
    }
    for (;;) {
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            if (actions_.empty() || actions_.begin()->first > Now()) {
                return;
            }
            action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
        }
        tInAction = true;
        action();
        tInAction = false;
    }
}

void SimTimeline::ServeOnMachineTime() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (actions_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const std::uint64_t due = actions_.begin()->first;
        const std::uint64_t now = clock_.NowMs();
        if (due > now) {
            changed_.wait_for(lock, std::chrono::milliseconds(due - now));
            continue;
        }
        lock.unlock();
        RunDue();
        lock.lock();
    }
}

}  // namespace quillmar::sim
