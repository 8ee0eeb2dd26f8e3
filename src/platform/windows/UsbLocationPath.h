#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// Where a USB device is plugged in, read from the location path the system gives it
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)"). The text is the path of its host
// controller up to and including the root hub, as the system writes it, then a dash and the
// dotted chain of hub ports down to the device: "PCIROOT(0)#PCI(1400)#USBROOT(0)-1.3" is port 3
// of the hub at port 1 of that root hub. The controller's part stays in because each controller
// numbers its root hub 0, and the port chain reads as on Linux ("1-1.3"). The text stays the
// same while the device restarts, as long as it stays in that socket.
//
// A path that goes on below the device, through interfaces of a composite device
// ("...#USB(3)#USBMI(0)"), gives the device's socket. Empty for anything that is no USB device
// behind a root hub: the root hub itself, a path of another form ("ACPI(_SB_)#ACPI(PCI0)..."),
// a malformed or empty one.
std::string UsbLocationFromLocationPath(std::string_view locationPath);

// The same text from the device's port on its hub, as the system describes it
// ("Port_#0003.Hub_#0001"), and the hub's own location path: for a device whose location path
// the system does not give. Empty when either is missing or malformed.
std::string UsbLocationFromLocationInfo(std::string_view locationInfo,
                                        std::string_view hubLocationPath);

}  // namespace quillmar
