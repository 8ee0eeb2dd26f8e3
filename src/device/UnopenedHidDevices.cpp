#include "device/UnopenedHidDevices.h"

#include "device/FindHidDevices.h"
#include "platform/EnumerationError.h"

namespace quillmar {

std::vector<UnopenedHidDevice> FindUnopenedHidDevices(HidBus& bus) {
    std::vector<HidInterfaceInfo> interfaces;
    try {
        interfaces = bus.Enumerate();
    } catch (const EnumerationError&) {
        return {};
    }
    std::vector<UnopenedHidDevice> unopened;
    for (const HidInterfaceInfo& info : interfaces) {
        if (!IsMakerHidDevice(info.vendorId, info.productId)) {
            continue;
        }
        std::string error;
        if (bus.Open(info.path, error) == nullptr) {
            unopened.push_back({info.path, error.empty() ? "cannot open " + info.path : error});
        } else if (!info.serialNumber || !info.product) {
            unopened.push_back({info.path,
                                info.path + ": its " +
                                    (info.serialNumber ? "product" : "serial-number") +
                                    " string cannot be read",
                                true});
        }
    }
    return unopened;
}

}  // namespace quillmar
