#pragma once

#include "platform/Hid.h"

namespace quillmar {

// HID interfaces through SetupAPI and hid.dll. The interface index is the member index in
// SetupAPI's list of present HID interfaces, which stays the same as long as no device arrives
// or leaves. Listing reads each interface's ids and strings through a handle that asks for no
// access, so that it opens no other vendor's keyboard for reading; only Open() asks for reading
// and writing. An interface's location is the socket of its USB device (UsbLocationOfDevice).
// Reports go through overlapped reads and writes, each bounded by a time-out.
class WindowsHidBus : public HidBus {
public:
    // Longest time one output report may take before it counts as failed: the system's HID
    // driver itself never gives up on a device that stops taking reports.
    static constexpr std::uint32_t kWriteLimitMs = 5000;

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override;
};

}  // namespace quillmar
