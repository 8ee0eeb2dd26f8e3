#include "device/SerialPortIdentity.h"

#include "device/DeviceEntry.h"

namespace quillmar {

std::optional<std::string> SerialNumberOfPort(const Platform& platform,
                                              const std::string& portText) {
    for (const SerialPortInfo& port : platform.serialPortEnumerator.Enumerate()) {
        // Named as the device list names it: the port in the friendly name, or the port name.
        const std::string listedPort =
            PortTextOf(port.friendlyName.empty() ? port.portName : port.friendlyName);
        if (listedPort == portText || port.openPath == portText) {
            return HashField(port.interfacePath, 2);
        }
    }
    return std::nullopt;
}

}  // namespace quillmar
