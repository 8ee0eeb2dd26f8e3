#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/DeviceMonitor.h"
#include "platform/Platform.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/RunTarget.h"

namespace quillmar {

// How long a written charger may take, from its last block: to leave the bus (a real one
// restarts within about a second of its last reply; slow ones are allowed many times that),
// and to be back, as long as nobody gives another limit (flash --timeout, the station's).
constexpr std::uint64_t kLeaveBoundMs = 10000;
constexpr std::uint64_t kComeBackTimeoutMs = 60000;

struct RestartBounds {
    std::uint64_t leaveMs = kLeaveBoundMs;
    std::uint64_t comeBackMs = kComeBackTimeoutMs;
};

enum class RestartEnding {
    Back,       // it left the bus and came back at its socket (with its serial number)
    NeverLeft,  // still listed as it was when the bound to leave ran out
    NotBack,    // it left and was not back within the limit
    InDoubt,    // something came back, but nothing tells that it is this device
    Stopped,    // the caller stopped the wait
};

struct RestartResult {
    RestartEnding ending = RestartEnding::NotBack;
    std::string detail;  // what was seen, for every ending but Back
    DeviceEntry back;    // the device as it came back (its new node, maybe a new index)
    std::uint64_t endedMs = 0;
};

// Watches a written HID device restart, from what the system shows happen: it must leave (a
// removal event for its node, a listing without it, or a new node at its socket) and then come
// back. Back is a row at its socket with its type and serial number; where the system gives no
// socket, a row with its type and serial number on a node that was not there before, while
// every other device listed at the start stayed. It decides nothing on its own: whoever waits
// hands it each event and each listing of the HID devices, and asks it how it stands. The first
// listing it is given is taken as the bus at the device's last block.
class RestartWatch {
public:
    // `node`: the node the run last had the device open on, where it knows it; the device is
    // found on it in the first listing.
    RestartWatch(RunTarget target, std::uint64_t lastBlockMs, RestartBounds bounds,
                 std::string node = {});

    void Saw(const DeviceEvent& event);
    void Saw(std::span<const DeviceEntry> hidRows);
    // How the watch ended by `nowMs`; nullopt while it goes on.
    std::optional<RestartResult> Ending(std::uint64_t nowMs) const;

private:
    bool AtItsSocket(const DeviceEntry& row) const;
    void Leave(std::string how);

    RunTarget target_;
    std::uint64_t lastBlockMs_;
    RestartBounds bounds_;
    std::string knownNode_;
    bool listed_ = false;  // a first listing was seen
    std::string ownNode_;
    std::set<std::string> before_;  // nodes listed at the start
    std::set<std::string> goneNodes_;
    bool left_ = false;
    std::string leftHow_;
    std::optional<DeviceEntry> back_;
    std::string doubt_;
    std::string elsewhere_;
};

// The operator's line for an ending other than Back ("The device did not come back within
// 60 s"); `comeBackMs` is the wait's limit.
std::string RestartMessage(RestartEnding ending, std::uint64_t comeBackMs);

// What a wait for a restart reads besides the bus: the device events since its last call (the
// monitor's own, or handed on by whoever reads the monitor), and a stop request.
struct RestartWaitHooks {
    std::function<std::vector<DeviceEvent>()> takeEvents;
    std::function<bool()> stopRequested;
};

// Waits on the platform's clock until the watch of `target` ends. It lists the HID devices at
// once, again at every event, and every few seconds besides (often where the system sends no
// events, so that a restart of a second is not missed between two looks).
RestartResult AwaitRestart(const Platform& platform, const RunTarget& target,
                           std::uint64_t lastBlockMs, RestartBounds bounds,
                           const RestartWaitHooks& hooks, const std::string& node = {});

// Puts how the restart went into the run's outcome: phase Completion when it came back,
// otherwise the failure, its message and what was seen, with the whole image written. The
// elapsed time grows by the wait.
void RecordRestart(RunOutcome& outcome, const RestartResult& result, std::uint64_t lastBlockMs,
                   const RestartBounds& bounds);

// The written HID run's ending, as flash and the station have it: waits for the device's
// restart and records it in `outcome`, and says how it went. Nothing happens to an outcome
// that did not write (the result is then Back, with no device).
RestartResult AwaitRestartOf(const Platform& platform, RunOutcome& outcome, const RunTarget& target,
                             RestartBounds bounds, const RestartWaitHooks& hooks);

}  // namespace quillmar
