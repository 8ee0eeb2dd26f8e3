#pragma once

#include <string>

#include "platform/windows/WindowsHandles.h"

namespace quillmar {

// The device a device interface belongs to, looked up by the interface's path in a device list
// of its own, which goes with the object. Not found once the interface has gone.
class DeviceOfInterface {
public:
    explicit DeviceOfInterface(const std::wstring& interfacePath);
    DeviceOfInterface(const DeviceOfInterface&) = delete;
    DeviceOfInterface& operator=(const DeviceOfInterface&) = delete;

    bool Found() const { return found_; }
    HDEVINFO List() const { return list_.Get(); }
    SP_DEVINFO_DATA& Device() { return device_; }

private:
    DeviceInfoList list_;
    SP_DEVINFO_DATA device_{};
    bool found_ = false;
};

}  // namespace quillmar
