#pragma once

#include <set>
#include <span>
#include <string>

#include "device/DeviceEntry.h"

namespace quillmar {

// Which of the listed devices a station still has to write. A device is known by its serial
// number, or by its port when it gives none. Once its unit has ended it is not written again
// until a listing no longer shows it (it was unplugged); a device whose unit is running is
// never forgotten, since its own restart takes it off the list for a moment.
class StationBook {
public:
    static std::string IdentityOf(const DeviceEntry& device);

    // The devices present now: every ended identity that is not among them is forgotten.
    void Listed(std::span<const DeviceEntry> present);
    void Started(const DeviceEntry& device);
    // `written`: false for a run that never began, which leaves the device due.
    void Ended(const DeviceEntry& device, bool written);

    // Neither running nor ended since it was plugged in.
    bool IsDue(const DeviceEntry& device) const;
    bool IsRunning(const DeviceEntry& device) const;
    bool HasEnded(const std::string& identity) const { return ended_.contains(identity); }

private:
    std::set<std::string> running_;
    std::set<std::string> ended_;
};

}  // namespace quillmar
