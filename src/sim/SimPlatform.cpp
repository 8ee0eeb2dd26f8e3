/*
 * Attaches the demonstration devices to the simulated HID bus and serial ports and returns their
 * ids.
 */
#include "sim/SimPlatform.h"

namespace quillmar::sim {

SimPlatform::DemoDevices SimPlatform::AttachDemoDevices(SimSerialLink escLink) {
    DemoDevices devices{};
    devices.keyboard = hid_.Attach(SimHidIdentity{
        .vendorId = 0x046D, .productId = 0xC31C, .product = u"USB Keyboard", .serialNumber = u""});
    // Attach without an index appends, so this has to follow the keyboard for the charger to stand
    // behind it in the list.
    devices.charger = hid_.Attach(SimHidIdentity{.vendorId = 0x0483,
                                                 .productId = 0x5750,
                                                 .product = u"Tarvo Zentaris Charger",
                                                 .serialNumber = u"ZC2411000123"});
    devices.esc = serialPorts_.Attach(
        escLink,
        SimSerialIdentity{.product = "Tarvo ESC Zentaris 60A", .serialNumber = "ZE2409000042"});
    return devices;
}

}  // namespace quillmar::sim
