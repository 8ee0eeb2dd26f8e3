#include "sim/SimDeviceMonitor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace quillmar::sim {

SimDeviceMonitor::SimDeviceMonitor() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SimDeviceMonitor::~SimDeviceMonitor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<DeviceChange> SimDeviceMonitor::TakeChanges() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(fd_, &count, sizeof count);
    }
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
    if (fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
}

void SimDeviceMonitor::LoseChanges(bool lose) {
    std::lock_guard lock(mutex_);
    losing_ = lose;
}

}  // namespace quillmar::sim
