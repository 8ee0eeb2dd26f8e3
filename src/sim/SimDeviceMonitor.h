#pragma once

#include <deque>
#include <mutex>

#include "platform/DeviceMonitor.h"
#include "platform/WakeSignal.h"

namespace quillmar::sim {

// Device changes posted by the simulated devices as they come and go. Its descriptor (where
// the system has one) is readable while changes are pending, so a window's event loop can
// watch it like the real one.
class SimDeviceMonitor : public DeviceMonitor {
public:
    SimDeviceMonitor() = default;
    SimDeviceMonitor(const SimDeviceMonitor&) = delete;
    SimDeviceMonitor& operator=(const SimDeviceMonitor&) = delete;

    int Fd() const override { return pendingSignal_.Fd(); }
    std::vector<DeviceEvent> TakeChanges() override;
    // False while changes are lost: what a machine without a device manager says of itself.
    bool EventsArrive() const override;

    void Post(DeviceEvent event);
    // While set, posted changes are dropped: a machine whose kernel events do not reach the
    // tool (no udev daemon, a container), or an event that got lost.
    void LoseChanges(bool lose);

private:
    WakeSignal pendingSignal_;
    mutable std::mutex mutex_;
    std::deque<DeviceEvent> pending_;
    bool losing_ = false;
};

}  // namespace quillmar::sim
