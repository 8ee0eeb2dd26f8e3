#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/Platform.h"
#include "upgrade/RunTarget.h"

namespace quillmar {

// How the wait for a written HID device to come back ended.
enum class ReturnResult {
    CameBack,
    TimedOut,
    Stopped,
    // A device like it is listed, but it cannot be told to be this one: it gives no serial
    // number and another device without one is attached, or several carry its serial number.
    CannotTellApart,
};

struct ReturnWatchResult {
    ReturnResult result = ReturnResult::TimedOut;
    std::string detail;  // why, for every result but CameBack
};

// Waits for `target`, written by a HID run and restarting into its firmware, to be listed
// again: the watch of a caller without a window. It looks at the HID devices alone every
// 500 ms (no serial port is opened), until it sees the target, `timeoutMs` has passed or
// `stopRequested` answers true. A device with a serial number is the one listed HID device
// with that serial number, at whatever index; one without is the row with its type and index,
// and only while no other HID device without a serial number is listed. A look that cannot tell
// the device apart is repeated once, a look's time later, before the wait ends on it: another
// charger's restart may show a device twice in one listing.
ReturnWatchResult AwaitReturn(const Platform& platform, const RunTarget& target,
                              std::uint64_t timeoutMs, const std::function<bool()>& stopRequested);

// The line that says how the wait ended, for every result but CameBack ("The device did not
// come back within 60 s"); `timeoutMs` is the wait's limit.
std::string ReturnMessage(ReturnResult result, std::uint64_t timeoutMs);

// One look of that watch at `rows`, the HID devices listed now: nullopt while it goes on.
std::optional<ReturnWatchResult> LookForReturn(const RunTarget& target,
                                               std::span<const DeviceEntry> rows);

}  // namespace quillmar
