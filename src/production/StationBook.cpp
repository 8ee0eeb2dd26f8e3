/*
 * Turns devices into identity strings and keeps two maps from identity to port, one for running
 * units and one for ended ones. Started fills the first, Ended takes the unit out of it and may
 * enter it in the second, and Listed prunes only the second.
 */
#include "production/StationBook.h"

#include <algorithm>

namespace quillmar {

std::string StationBook::IdentityOf(const DeviceEntry& device) {
    if (!device.serialText.empty()) {
        return "serial number " + device.serialText;
    }
    // The different prefixes keep a serial number that reads like a port text from being taken for
    // that port.
    if (IsHidWithoutSerialNumber(device)) {
        return IdentityOfKind(device.typeText);
    }
    return "port " + device.portText;
}

std::string StationBook::IdentityOfKind(const std::string& typeText) {
    return "HID device without a serial number (" + typeText + ")";
}

bool StationBook::IsHidWithoutSerialNumber(const DeviceEntry& device) {
    return device.serialText.empty() && device.portText.starts_with("HID");
}

void StationBook::Listed(std::span<const DeviceEntry> present) {
    // Needed before the loop: with 2 such devices listed, neither enters the set, so an ended
    // entry of their kind is erased below and no longer counts as written.
    const auto withoutSerialNumber =
        std::count_if(present.begin(), present.end(), &StationBook::IsHidWithoutSerialNumber);
    std::set<std::string> listed;
    for (const DeviceEntry& device : present) {
        if (!IsHidWithoutSerialNumber(device) || withoutSerialNumber == 1) {
            listed.insert(IdentityOf(device));
        }
    }
    std::erase_if(ended_, [&listed](const auto& unit) { return !listed.contains(unit.first); });
}

void StationBook::Started(const DeviceEntry& device) {
    running_[IdentityOf(device)] = device.portText;
}

void StationBook::Ended(const DeviceEntry& device, bool written) {
    const std::string identity = IdentityOf(device);
    running_.erase(identity);
    if (written) {
        ended_[identity] = device.portText;
    }
}

bool StationBook::IsDue(const DeviceEntry& device) const {
    const std::string identity = IdentityOf(device);
    return !running_.contains(identity) && !ended_.contains(identity);
}

std::optional<std::string> StationBook::PortOf(const std::string& identity) const {
    // A running unit's port is found ahead of an ended one's.
    for (const auto* units : {&running_, &ended_}) {
        if (const auto unit = units->find(identity); unit != units->end()) {
            return unit->second;
        }
    }
    return std::nullopt;
}

bool StationBook::IsRunning(const DeviceEntry& device) const {
    return running_.contains(IdentityOf(device));
}

}  // namespace quillmar
