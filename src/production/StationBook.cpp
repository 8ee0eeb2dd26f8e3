#include "production/StationBook.h"

namespace quillmar {

std::string StationBook::IdentityOf(const DeviceEntry& device) {
    return device.serialText.empty() ? "port " + device.portText
                                     : "serial number " + device.serialText;
}

void StationBook::Listed(std::span<const DeviceEntry> present) {
    std::set<std::string> listed;
    for (const DeviceEntry& device : present) {
        listed.insert(IdentityOf(device));
    }
    std::erase_if(ended_,
                  [&listed](const std::string& identity) { return !listed.contains(identity); });
}

void StationBook::Started(const DeviceEntry& device) {
    running_.insert(IdentityOf(device));
}

void StationBook::Ended(const DeviceEntry& device, bool written) {
    const std::string identity = IdentityOf(device);
    running_.erase(identity);
    if (written) {
        ended_.insert(identity);
    }
}

bool StationBook::IsDue(const DeviceEntry& device) const {
    const std::string identity = IdentityOf(device);
    return !running_.contains(identity) && !ended_.contains(identity);
}

bool StationBook::IsRunning(const DeviceEntry& device) const {
    return running_.contains(IdentityOf(device));
}

}  // namespace quillmar
