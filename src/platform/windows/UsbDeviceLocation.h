#pragma once

#include <windows.h>
// The configuration manager needs the Windows types above it.
#include <cfgmgr32.h>

#include <string>

namespace quillmar {

// Where the USB device behind a device node is plugged in, as UsbLocationFromLocationPath()
// writes it: the node's ancestry is read up to its USB device (UsbDeviceInAncestry), whose
// location path, or else its port on its hub, names the socket. Empty for a node that is on no
// USB socket, and for one whose ancestry or location the system no longer gives (a device that
// is leaving).
std::string UsbLocationOfDevice(DEVINST node);

}  // namespace quillmar
