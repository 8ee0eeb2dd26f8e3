#include "platform/linux/UdevSerialPortEnumerator.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/EnumerationError.h"
#include "platform/linux/UdevHandles.h"
#include "platform/linux/UdevUsbLocation.h"

namespace quillmar {
namespace {

// libudev returns null for an absent attribute, which a std::string cannot be built from.
std::string Text(const char* value) {
    return value != nullptr ? value : "";
}

// A failed libudev call reports a negative errno or sets errno.
EnumerationError Failure(EnumerationError::Step step, const char* call, int number) {
    // Without this a call that left errno at zero would be reported with the text for success.
    if (number == 0) {
        number = EIO;
    }
    return EnumerationError(step, static_cast<unsigned long>(number),
                            std::string(call) + ": " + std::strerror(number));
}

// A tty with no hardware behind it: virtual consoles and pseudo-terminals have no parent
// device, and the 8250 driver registers placeholder ports under one platform device.
bool IsHardwarePort(udev_device* device) {
    udev_device* parent = udev_device_get_parent(device);
    if (parent == nullptr) {
        return false;
    }
    return Text(udev_device_get_sysname(parent)) != "serial8250";
}

SerialPortInfo DescribePort(udev_device* device, const std::string& node) {
    SerialPortInfo port;
    port.openPath = node;
    port.interfacePath = node;
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (usb != nullptr) {
        port.busDescription = Text(udev_device_get_sysattr_value(usb, "product"));
        port.interfacePath = "usb#vid_" + Text(udev_device_get_sysattr_value(usb, "idVendor")) +
                             "&pid_" + Text(udev_device_get_sysattr_value(usb, "idProduct")) + "#" +
                             Text(udev_device_get_sysattr_value(usb, "serial")) + "#" + node;
        port.location = UdevUsbLocation(device);
    }
    port.description = port.busDescription;
    if (port.description.empty()) {
        port.description = Text(udev_device_get_property_value(device, "ID_MODEL_FROM_DATABASE"));
    }
    if (port.description.empty()) {
        port.description = usb != nullptr ? "USB serial port" : "Serial port";
    }
    port.friendlyName = port.description + " (" + node + ")";
    return port;
}

}  // namespace

std::vector<SerialPortInfo> UdevSerialPortEnumerator::Enumerate() {
    using Step = EnumerationError::Step;
    // Cleared so that an error left by earlier code is not taken for the reason udev_new failed.
    errno = 0;
    UdevContext context(udev_new());
    if (!context) {
        throw Failure(Step::InterfaceList, "udev_new", errno);
    }
    UdevEnumeration enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) {
        throw Failure(Step::InterfaceList, "udev_enumerate_new", errno);
    }
    int result = udev_enumerate_add_match_subsystem(enumeration.get(), "tty");
    if (result < 0) {
        // These calls return a negative errno value, while Failure expects it positive.
        throw Failure(Step::InterfaceList, "udev_enumerate_add_match_subsystem", -result);
    }
    result = udev_enumerate_scan_devices(enumeration.get());
    if (result < 0) {
        throw Failure(Step::InterfaceEnumeration, "udev_enumerate_scan_devices", -result);
    }

    // An empty list is a normal result when no port is present.
    std::vector<SerialPortInfo> ports;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        // A device that left between the scan and this look is simply no longer there.
        UdevDevice device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device || !IsHardwarePort(device.get())) {
            continue;
        }
        const std::string node = Text(udev_device_get_devnode(device.get()));
        // Without a device node there is no path to open.
        if (node.empty()) {
            continue;
        }
        ports.push_back(DescribePort(device.get(), node));
    }
    return ports;
}

}  // namespace quillmar
