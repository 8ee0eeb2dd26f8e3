/*
 * Gives each libudev object type a unique_ptr that drops one reference at the end. Wrap only
 * pointers whose reference the caller owns; a parent from udev_device_get_parent belongs to its
 * child device and must stay a raw pointer.
 */
#pragma once

#include <libudev.h>

#include <memory>

namespace quillmar {

// libudev's reference-counted objects as owning pointers.
struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
};

using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevEnumeration = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref>;
using UdevMonitorHandle = std::unique_ptr<udev_monitor, UdevUnref>;

}  // namespace quillmar
