/*
 * Queues the changes posted by simulated devices until a watcher takes them all at once; queue and
 * signal change under one lock, so neither gets ahead of the other.
 */
#include "sim/SimDeviceMonitor.h"

namespace quillmar::sim {

std::vector<DeviceChange> SimDeviceMonitor::TakeChanges() {
    std::lock_guard lock(mutex_);
    pendingSignal_.Clear();
    std::vector<DeviceChange> changes(pending_.begin(), pending_.end());
    pending_.clear();
    return changes;
}

void SimDeviceMonitor::Post(DeviceChange change) {
    std::lock_guard lock(mutex_);
    if (losing_) {
        return;
    }
    pending_.push_back(change);
    pendingSignal_.Raise();
}

void SimDeviceMonitor::LoseChanges(bool lose) {
    std::lock_guard lock(mutex_);
    losing_ = lose;
}

}  // namespace quillmar::sim
