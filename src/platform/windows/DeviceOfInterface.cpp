#include "platform/windows/DeviceOfInterface.h"

namespace quillmar {

DeviceOfInterface::DeviceOfInterface(const std::wstring& interfacePath)
    : list_(::SetupDiCreateDeviceInfoList(nullptr, nullptr)) {
    device_.cbSize = sizeof device_;
    if (!list_.Valid() || interfacePath.empty()) {
        return;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    // Opening the interface puts its device into the list, as the list's only member.
    found_ = ::SetupDiOpenDeviceInterfaceW(list_.Get(), interfacePath.c_str(), 0, &interfaceData) &&
             ::SetupDiEnumDeviceInfo(list_.Get(), 0, &device_);
}

}  // namespace quillmar
