#pragma once

#include <deque>
#include <mutex>

#include "platform/DeviceMonitor.h"

namespace quillmar::sim {

// Device changes posted by the simulated devices as they come and go. Its descriptor (an
// eventfd) is readable while changes are pending, so a window's event loop can watch it like
// the real one.
class SimDeviceMonitor : public DeviceMonitor {
public:
    SimDeviceMonitor();
    ~SimDeviceMonitor() override;
    SimDeviceMonitor(const SimDeviceMonitor&) = delete;
    SimDeviceMonitor& operator=(const SimDeviceMonitor&) = delete;

    int Fd() const override { return fd_; }
    std::vector<DeviceChange> TakeChanges() override;

    void Post(DeviceChange change);
    // While set, posted changes are dropped: a machine whose kernel events do not reach the
    // tool (no udev daemon, a container), or an event that got lost.
    void LoseChanges(bool lose);

private:
    int fd_;
    std::mutex mutex_;
    std::deque<DeviceChange> pending_;
    bool losing_ = false;
};

}  // namespace quillmar::sim
