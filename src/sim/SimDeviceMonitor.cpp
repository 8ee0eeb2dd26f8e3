#include "sim/SimDeviceMonitor.h"

namespace quillmar::sim {

std::vector<DeviceEvent> SimDeviceMonitor::TakeChanges() {
    std::lock_guard lock(mutex_);
    pendingSignal_.Clear();
    std::vector<DeviceEvent> changes(pending_.begin(), pending_.end());
    pending_.clear();
    return changes;
}

bool SimDeviceMonitor::EventsArrive() const {
    std::lock_guard lock(mutex_);
    return !losing_;
}

void SimDeviceMonitor::Post(DeviceEvent event) {
    std::lock_guard lock(mutex_);
    if (losing_) {
        return;
    }
    pending_.push_back(std::move(event));
    pendingSignal_.Raise();
}

void SimDeviceMonitor::LoseChanges(bool lose) {
    std::lock_guard lock(mutex_);
    losing_ = lose;
}

}  // namespace quillmar::sim
