/*
 * Walks the HID interfaces by index, opening each in turn and recording the maker's devices that
 * have both a product and a serial string. The records are shaped so that the row functions can
 * split them as they split a serial port's. The walk stops when OpenHidByIndex reports the end,
 * which a failed listing does as well.
 */
#include "device/FindHidDevices.h"

#include "device/OpenHidByIndex.h"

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

void FindHidDevices(HidBus& bus, std::vector<SSerInfo>& list) {
    for (std::size_t index = 0;; ++index) {
        HidOpenResult opened = OpenHidByIndex(bus, index);
        if (opened.outcome == HidOpenOutcome::EndOfEnumeration) {
            return;
        }
        if (opened.outcome != HidOpenOutcome::Opened) {
            continue;
        }
        const HidInterfaceInfo& info = opened.info;
        if (!IsMakerHidDevice(info.vendorId, info.productId) || !info.product ||
            !info.serialNumber) {
            continue;
        }
        SSerInfo record;
        record.interfacePath = "##" + NarrowDeviceString(*info.serialNumber);
        // PortTextOf takes "HID3" out of "Tarvo USB(HID3)" and PortChannel opens that number, so
        // this must be the index among all HID interfaces, not a count of the maker's devices.
        record.friendlyName = "Tarvo USB(HID" + std::to_string(index) + ")";
        record.isMakerDevice = true;
        record.busDescription = NarrowDeviceString(*info.product);
        record.hidIndex = static_cast<int>(index);
        list.push_back(std::move(record));
        // The device closes here, before the next index is tried.
    }
}

}  // namespace quillmar
