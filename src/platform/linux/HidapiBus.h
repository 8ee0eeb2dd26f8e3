#pragma once

#include "platform/Hid.h"

namespace quillmar {

// HID interfaces through hidapi's hidraw backend. The interface index is the position in
// hidapi's enumeration of every HID interface, which follows the kernel's device paths.
class HidapiBus : public HidBus {
public:
    HidapiBus();
    ~HidapiBus() override;
    HidapiBus(const HidapiBus&) = delete;
    HidapiBus& operator=(const HidapiBus&) = delete;

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override;
};

}  // namespace quillmar
