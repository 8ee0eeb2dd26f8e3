#include "device/FindHidDevices.h"

#include "platform/EnumerationError.h"

namespace quillmar {
namespace {

// The device's string buffer holds 127 UTF-16 units and a terminating zero.
constexpr std::size_t kMaxStringUnits = 127;

}  // namespace

bool IsMakerHidDevice(std::uint16_t vendorId, std::uint16_t productId) {
    // Clearing the low four bits accepts 0x575A, which becomes 0x5750, and refuses 0x5760.
    return vendorId == kMakerHidVendorId && (productId & 0xFFF0) == kMakerHidProductIdBase;
}

std::string NarrowDeviceString(const std::u16string& text) {
    std::string narrow;
    for (std::size_t i = 0; i < text.size() && i < kMaxStringUnits && text[i] != 0; ++i) {
        narrow.push_back(static_cast<char>(text[i] & 0xFF));
    }
    return narrow;
}

bool FindHidDevices(HidBus& bus, std::vector<SSerInfo>& list) {
    // One enumeration gives every interface its index, and only the maker's interfaces are
    // opened: to see that they open, as a device the user may not open is not listed. The rows
    // and their indexes are those that enumerating afresh and opening every interface for each
    // index would give, as long as no device arrives or leaves meanwhile.
    std::vector<HidInterfaceInfo> interfaces;
    try {
        interfaces = bus.Enumerate();
    } catch (const EnumerationError&) {
        return false;
    }
    for (std::size_t index = 0; index < interfaces.size(); ++index) {
        const HidInterfaceInfo& info = interfaces[index];
        if (!IsMakerHidDevice(info.vendorId, info.productId) || !info.product ||
            !info.serialNumber) {
            continue;
        }
        std::string error;
        if (!bus.Open(info.path, error)) {
            continue;  // and closed again at once when it did open
        }
        SSerInfo record;
        record.interfacePath = "##" + NarrowDeviceString(*info.serialNumber);
        record.friendlyName = "Tarvo USB(HID" + std::to_string(index) + ")";
        record.isMakerDevice = true;
        record.busDescription = NarrowDeviceString(*info.product);
        record.hidIndex = static_cast<int>(index);
        record.location = info.location;
        record.node = info.path;
        list.push_back(std::move(record));
    }
    return true;
}

}  // namespace quillmar
