/*
 * Probes each serial port whose bus description marks it as the maker's and keeps those that fail,
 * with the reason.
 */
#include "device/UnopenedSerialDevices.h"

#include "device/FindPorts.h"
#include "platform/EnumerationError.h"

namespace quillmar {

std::vector<UnopenedSerialDevice> FindUnopenedSerialDevices(const Platform& platform) {
    std::vector<SerialPortInfo> ports;
    // An EnumerationError becomes an empty list here; other exceptions reach the caller.
    try {
        ports = platform.serialPortEnumerator.Enumerate();
    } catch (const EnumerationError&) {
        return {};
    }
    std::vector<UnopenedSerialDevice> unopened;
    for (const SerialPortInfo& port : ports) {
        if (!IsMakerBusDescription(port.busDescription)) {
            continue;
        }
        // Fresh for each port, so an earlier failure's text cannot carry over.
        std::string error;
        if (!platform.serialPorts.Probe(port.openPath, error)) {
            unopened.push_back(
                {port.portName, error.empty() ? "cannot open " + port.openPath : error});
        }
    }
    return unopened;
}

}  // namespace quillmar
