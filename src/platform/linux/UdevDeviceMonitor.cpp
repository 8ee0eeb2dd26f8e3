/*
 * Listens to udev's event socket and turns each event into a DeviceChange. The constructor sets up
 * the stream and does not throw: on failure it leaves monitor_ empty and the reason in error_. A
 * caller waits on Fd() and then calls TakeChanges.
 */
#include "platform/linux/UdevDeviceMonitor.h"

#include <cerrno>
#include <cstring>

namespace quillmar {

UdevDeviceMonitor::UdevDeviceMonitor() : context_(udev_new()) {
    if (!context_) {
        error_ = std::string("udev_new: ") + std::strerror(errno != 0 ? errno : EIO);
        return;
    }
    UdevMonitorHandle monitor(udev_monitor_new_from_netlink(context_.get(), "udev"));
    if (!monitor) {
        error_ =
            std::string("cannot watch for devices: ") + std::strerror(errno != 0 ? errno : EIO);
        return;
    }
    // The filters go in before receiving is enabled, so no event of another subsystem slips
    // through.
    for (const char* subsystem : {"tty", "hidraw"}) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, nullptr);
    }
    const int result = udev_monitor_enable_receiving(monitor.get());
    if (result < 0) {
        error_ = std::string("cannot watch for devices: ") + std::strerror(-result);
        return;
    }
    // Stored only once receiving works, so a non-empty monitor_ is all that Fd and TakeChanges
    // need to test.
    monitor_ = std::move(monitor);
}

int UdevDeviceMonitor::Fd() const {
    return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1;
}

std::vector<DeviceChange> UdevDeviceMonitor::TakeChanges() {
    std::vector<DeviceChange> changes;
    if (!monitor_) {
        return changes;
    }
    // The monitor's socket does not block: this drains what is pending and returns.
    while (UdevDevice device{udev_monitor_receive_device(monitor_.get())}) {
        const char* action = udev_device_get_action(device.get());
        const std::string name = action != nullptr ? action : "";
        if (name == "add") {
            changes.push_back(DeviceChange::Arrival);
        } else if (name == "remove") {
            changes.push_back(DeviceChange::Removal);
        } else {
            // Other actions, such as "change", and events without an action land here.
            changes.push_back(DeviceChange::NodesChanged);
        }
    }
    return changes;
}

}  // namespace quillmar
