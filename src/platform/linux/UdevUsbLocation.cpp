#include "platform/linux/UdevUsbLocation.h"

#include <string_view>

#include "platform/linux/UdevHandles.h"

namespace quillmar {

std::string UdevUsbLocation(udev_device* device) {
    // The parent belongs to `device`, which frees it.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    const char* name = usb != nullptr ? udev_device_get_sysname(usb) : nullptr;
    return name != nullptr ? name : "";
}

std::string UdevUsbLocationOfHidrawNode(udev* context, const std::string& node) {
    // The kernel names a hidraw node after its device (hidraw3 gets /dev/hidraw3); the node
    // that udev gives the device found says whether it is that one.
    constexpr std::string_view kDeviceFolder = "/dev/";
    if (!node.starts_with(kDeviceFolder)) {
        return "";
    }
    const std::string name = node.substr(kDeviceFolder.size());
    if (name.empty() || name.find('/') != std::string::npos) {
        return "";
    }
    const UdevDevice device(
        udev_device_new_from_subsystem_sysname(context, "hidraw", name.c_str()));
    if (!device) {
        return "";
    }
    const char* deviceNode = udev_device_get_devnode(device.get());
    if (deviceNode == nullptr || node != deviceNode) {
        return "";
    }
    return UdevUsbLocation(device.get());
}

}  // namespace quillmar
