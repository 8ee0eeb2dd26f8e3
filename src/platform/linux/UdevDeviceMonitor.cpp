#include "platform/linux/UdevDeviceMonitor.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/UsbLocation.h"

namespace quillmar {
namespace {

// libudev sets errno only when a call fails: a value left from before would name another
// failure.
UdevContext NewContext() {
    errno = 0;
    return UdevContext(udev_new());
}

}  // namespace

UdevDeviceMonitor::UdevDeviceMonitor() : context_(NewContext()) {
    if (!context_) {
        error_ = std::string("udev_new: ") + std::strerror(errno != 0 ? errno : EIO);
        return;
    }
    errno = 0;
    UdevMonitorHandle monitor(udev_monitor_new_from_netlink(context_.get(), "udev"));
    if (!monitor) {
        error_ =
            std::string("cannot watch for devices: ") + std::strerror(errno != 0 ? errno : EIO);
        return;
    }
    for (const char* subsystem : {"tty", "hidraw"}) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, nullptr);
    }
    const int result = udev_monitor_enable_receiving(monitor.get());
    if (result < 0) {
        error_ = std::string("cannot watch for devices: ") + std::strerror(-result);
        return;
    }
    monitor_ = std::move(monitor);
}

int UdevDeviceMonitor::Fd() const {
    return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1;
}

bool UdevDeviceMonitor::EventsArrive() const {
    return monitor_ && access("/run/udev/control", F_OK) == 0;
}

std::vector<DeviceEvent> UdevDeviceMonitor::TakeChanges() {
    std::vector<DeviceEvent> changes;
    if (!monitor_) {
        return changes;
    }
    // The monitor's socket does not block: this drains what is pending and returns.
    for (;;) {
        errno = 0;
        const UdevDevice device{udev_monitor_receive_device(monitor_.get())};
        if (!device) {
            // EAGAIN: nothing more is pending. Anything else, above all ENOBUFS (a burst of
            // events overflowed the socket's buffer and the kernel dropped some), means changes
            // went unsaid: whoever keeps a list looks again.
            if (errno != 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                changes.push_back(DeviceEvent{});
            }
            break;
        }
        const char* action = udev_device_get_action(device.get());
        const std::string name = action != nullptr ? action : "";
        DeviceEvent event;
        event.change = name == "add"      ? DeviceChange::Arrival
                       : name == "remove" ? DeviceChange::Removal
                                          : DeviceChange::NodesChanged;
        const char* node = udev_device_get_devnode(device.get());
        event.node = node != nullptr ? node : "";
        const char* path = udev_device_get_devpath(device.get());
        event.location = path != nullptr ? UsbLocationOfDevicePath(path) : "";
        changes.push_back(std::move(event));
    }
    return changes;
}

}  // namespace quillmar
