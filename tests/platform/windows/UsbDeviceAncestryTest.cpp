#include "platform/windows/UsbDeviceAncestry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmar {
namespace {

struct AncestryCase {
    const char* what;
    std::vector<std::string> instanceIds;  // from the device up towards the root
    std::optional<std::size_t> usbDevice;
};

TEST(UsbDeviceAncestryTest, FindsTheUsbDeviceThatTheDeviceIsPartOf) {
    const std::string kHub = "USB\\VID_05E3&PID_0610\\5&1A2B3C4D&0&1";
    const std::string kRootHub = "USB\\ROOT_HUB30\\4&2E2A6C5D&0&0";
    const std::string kController =
        "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0";
    const std::vector<AncestryCase> kCases = {
        {"a HID collection of a device with one interface",
         {"HID\\VID_0483&PID_5750\\7&1C2B3A4D&0&0000", "USB\\VID_0483&PID_5750\\205E3A8B5632",
          kRootHub, kController},
         1},
        {"a HID collection of one interface of a composite device, behind a hub",
         {"HID\\VID_0483&PID_5750&MI_01\\8&2F0A1B3C&0&0000",
          "USB\\VID_0483&PID_5750&MI_01\\7&1C2B3A4D&0&0001", "USB\\VID_0483&PID_5750\\205E3A8B5632",
          kHub, kRootHub, kController},
         2},
        {"a HID collection of a keyboard's second collection, in lower case",
         {"hid\\vid_046d&pid_c31c&mi_01&col02\\8&3a1b2c3d&0&0001",
          "usb\\vid_046d&pid_c31c&mi_01\\7&1c2b3a4d&0&0001", "usb\\vid_046d&pid_c31c\\6&2a0b1c&0&3",
          kRootHub},
         2},
        {"a serial port that is the USB device itself",
         {"USB\\VID_0483&PID_5740\\3677385A3234", kRootHub, kController},
         0},
        {"a serial port on one interface of a composite device",
         {"USB\\VID_2E8A&PID_000A&MI_00\\7&3A1B2C3D&0&0000", "USB\\VID_2E8A&PID_000A\\E6614103E7",
          kHub, kRootHub},
         1},
        {"a serial port that a USB device's own bus driver made",
         {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "USB\\VID_0403&PID_6001\\A50285BI",
          kRootHub},
         1},
        {"a serial port of one channel of a two-channel converter",
         {"FTDIBUS\\VID_0403+PID_6010+FT4ZQ1A\\0000", "USB\\VID_0403&PID_6010&MI_00\\7&1&0&0000",
          "USB\\VID_0403&PID_6010\\FT4ZQ1", kRootHub},
         2},
        {"a serial port over Bluetooth, whose radio is a USB device",
         {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2A&0&000000000000_"
          "0000000",
          "USB\\VID_8087&PID_0026\\5&1A2B3C4D&0&10", kRootHub},
         std::nullopt},
        {"a HID collection over Bluetooth",
         {"HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002054C_PID&05C4\\8&1&0&0000",
          "BTHENUM\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002054C_PID&05C4\\7&2&0&1C66",
          "USB\\VID_8087&PID_0026\\5&1A2B3C4D&0&10", kRootHub},
         std::nullopt},
        {"a HID collection over Bluetooth Low Energy",
         {"HID\\{00001812-0000-1000-8000-00805F9B34FB}_DEV_VID&02045E_PID&0B13\\9&1&0&0000",
          "BTHLEDEVICE\\{00001812-0000-1000-8000-00805F9B34FB}_DEV_VID&02045E\\8&2&0&0021",
          "BTHLE\\DEV_C8E2F7A1B2C3\\7&3&0&C8E2F7A1B2C3", "USB\\VID_8087&PID_0026\\5&1&0&10"},
         std::nullopt},
        {"a serial port on the board",
         {"ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0", "ACPI_HAL\\PNP0C08\\0"},
         std::nullopt},
        {"a HID collection of the board's own sensors",
         {"HID\\VEN_INT&DEV_33D2&Col01\\5&3&0&0000", "ACPI\\INT33D2\\1"},
         std::nullopt},
        {"a software HID device",
         {"HID\\HIDCLASS&Col01\\1&2d595ca7&0&0000", "ROOT\\VHF\\0000"},
         std::nullopt},
        {"a device of another bus on another bus on a USB device",
         {"HID\\VID_1234&PID_0001\\1", "SWD\\VENDORBUS\\2", "USB\\VID_1234&PID_0001\\SN"},
         std::nullopt},
        {"a root hub reached from a device",
         {"HID\\VID_1234&PID_0001\\1", kRootHub, kController},
         std::nullopt},
        {"an interface whose device is not known any more",
         {"HID\\VID_0483&PID_5750&MI_01\\8&2F0A1B3C&0&0000",
          "USB\\VID_0483&PID_5750&MI_01\\7&1C2B3A4D&0&0001"},
         std::nullopt},
        {"a device whose parent is not known any more",
         {"HID\\VID_0483&PID_5750\\7&1C&0&0000"},
         std::nullopt},
        {"no ancestry at all", {}, std::nullopt},
        {"an enumerator that only starts like USB",
         {"USBSTOR\\DISK&VEN_TARVO\\7&1&0", "USB4\\ROUTER\\1"},
         std::nullopt},
    };
    for (const AncestryCase& c : kCases) {
        EXPECT_EQ(UsbDeviceInAncestry(c.instanceIds), c.usbDevice) << c.what;
    }
}

}  // namespace
}  // namespace quillmar
