#include "platform/windows/SetupApiSerialPortEnumerator.h"

#include <windows.h>
// SetupAPI and the property keys need the Windows types above them.
#include <devpropdef.h>
#include <setupapi.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/EnumerationError.h"
#include "platform/windows/ComPortName.h"
#include "platform/windows/UsbDeviceLocation.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// The serial-port device interface class and the bus-reported description property, spelled
// out here so that no import library has to provide their storage.
constexpr GUID kComPortInterfaceClass{
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr DEVPROPKEY kBusReportedDeviceDesc{
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};

EnumerationError Failure(EnumerationError::Step step, const char* call) {
    const DWORD code = ::GetLastError();
    return EnumerationError(step, code, std::string(call) + ": " + SystemErrorText(code));
}

// A string that ends at its first zero unit, whatever the buffer's size says.
std::string TextOf(const std::vector<wchar_t>& units) {
    std::wstring text(units.begin(), units.end());
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    return Narrow(text);
}

std::optional<std::string> RegistryText(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, nullptr, 0, &size);
    if (size == 0 || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return std::nullopt;
    }
    std::vector<wchar_t> units(size / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(
            list, &device, property, &type, reinterpret_cast<BYTE*>(units.data()), size, nullptr) ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return TextOf(units);
}

// Empty when the device reports no description on its bus (a port without USB behind it).
std::string BusDescription(HDEVINFO list, SP_DEVINFO_DATA& device) {
    DEVPROPTYPE type = 0;
    DWORD size = 0;
    ::SetupDiGetDevicePropertyW(list, &device, &kBusReportedDeviceDesc, &type, nullptr, 0, &size,
                                0);
    if (size == 0 || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return {};
    }
    std::vector<wchar_t> units(size / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDevicePropertyW(list, &device, &kBusReportedDeviceDesc, &type,
                                     reinterpret_cast<BYTE*>(units.data()), size, nullptr, 0) ||
        type != DEVPROP_TYPE_STRING) {
        return {};
    }
    return TextOf(units);
}

std::string InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& interfaceData,
                          SP_DEVINFO_DATA& device) {
    using Step = EnumerationError::Step;
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
    if (size == 0) {
        throw Failure(Step::InterfaceDetail, "SetupDiGetDeviceInterfaceDetail");
    }
    // The detail block is a fixed part followed by the path; a vector of its own type keeps it
    // aligned as the system expects.
    std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> block(
        size / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1);
    block[0].cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!::SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, block.data(), size, nullptr,
                                            &device)) {
        throw Failure(Step::InterfaceDetail, "SetupDiGetDeviceInterfaceDetail");
    }
    return Narrow(block[0].DevicePath);
}

}  // namespace

std::vector<SerialPortInfo> SetupApiSerialPortEnumerator::Enumerate() {
    using Step = EnumerationError::Step;
    const DeviceInfoList list(::SetupDiGetClassDevsW(&kComPortInterfaceClass, nullptr, nullptr,
                                                     DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!list.Valid()) {
        throw Failure(Step::InterfaceList, "SetupDiGetClassDevs");
    }

    std::vector<SerialPortInfo> ports;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!::SetupDiEnumDeviceInterfaces(list.Get(), nullptr, &kComPortInterfaceClass, index,
                                           &interfaceData)) {
            if (::GetLastError() == ERROR_NO_MORE_ITEMS) {
                break;
            }
            throw Failure(Step::InterfaceEnumeration, "SetupDiEnumDeviceInterfaces");
        }
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        SerialPortInfo port;
        port.interfacePath = InterfacePath(list.Get(), interfaceData, device);
        // The device list shows a port by these names; a port lacking one is passed over.
        const std::optional<std::string> friendlyName =
            RegistryText(list.Get(), device, SPDRP_FRIENDLYNAME);
        const std::optional<std::string> description =
            RegistryText(list.Get(), device, SPDRP_DEVICEDESC);
        if (!friendlyName || !description) {
            continue;
        }
        port.friendlyName = *friendlyName;
        port.description = *description;
        port.portName = ComPortName(list.Get(), device);
        port.openPath = port.portName;
        port.busDescription = BusDescription(list.Get(), device);
        port.location = UsbLocationOfDevice(device.DevInst);
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace quillmar
