#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "device/DeviceEntry.h"

namespace quillmar {

// Which of the listed devices a station still has to write. A device is known by its serial
// number; a serial device that gives none by its port, which stays its own while it is plugged
// in; a HID device that gives none by its kind alone, since its interface index moves whenever
// another device restarts. Once its unit has ended it is not written again until a listing no
// longer shows it (it was unplugged); a device whose unit is running is never forgotten, since
// its own restart takes it off the list for a moment.
//
// A HID device known by its kind stays written only while it is the one HID device without a
// serial number listed: once another one is listed, neither can be told to be the one written.
class StationBook {
public:
    static std::string IdentityOf(const DeviceEntry& device);
    static bool IsHidWithoutSerialNumber(const DeviceEntry& device);
    // The identity of the HID devices without a serial number of one kind (type text).
    static std::string IdentityOfKind(const std::string& typeText);

    // The devices present now: every ended identity that is not among them is forgotten.
    void Listed(std::span<const DeviceEntry> present);
    void Started(const DeviceEntry& device);
    // `written`: false for a run that never began, which leaves the device due.
    void Ended(const DeviceEntry& device, bool written);

    // Neither running nor ended since it was plugged in.
    bool IsDue(const DeviceEntry& device) const;
    bool IsRunning(const DeviceEntry& device) const;
    bool HasEnded(const std::string& identity) const { return ended_.contains(identity); }
    // The port the unit of `identity` runs or ended on, while it is running or ended.
    std::optional<std::string> PortOf(const std::string& identity) const;
    // The ended unit of `identity` is gone although its identity is still listed (a second
    // device that carried it is the one left): that device is due.
    void Forget(const std::string& identity) { ended_.erase(identity); }

private:
    std::map<std::string, std::string> running_;  // identity -> port
    std::map<std::string, std::string> ended_;    // identity -> port
};

}  // namespace quillmar
