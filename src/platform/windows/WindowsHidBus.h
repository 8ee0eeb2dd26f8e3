#pragma once

#include "platform/Hid.h"

namespace quillmar {

// HID interfaces through SetupAPI and hid.dll. The interface index is the member index in
// SetupAPI's list of present HID interfaces, which stays the same as long as no device arrives
// or leaves. Reports go through overlapped reads and writes, each bounded by a time-out.
class WindowsHidBus : public HidBus {
public:
    // Longest time one output report may take before it counts as failed: the system's HID
    // driver itself never gives up on a device that stops taking reports.
    static constexpr std::uint32_t kWriteLimitMs = 5000;

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override;
};

}  // namespace quillmar
