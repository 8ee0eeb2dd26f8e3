#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/DeviceMonitor.h"
#include "upgrade/HidRunIdentity.h"
#include "upgrade/RunOutcome.h"

namespace quillmar {

// How one unit's run ended.
struct UnitOutcome {
    // False when the run never began: the device was no longer listed as it was when the
    // station chose it. Nothing was sent; the station looks again.
    bool started = true;
    bool passed = false;
    // Not passed: the device refused the image at its type check, nothing written
    // (RunOutcome::Refused).
    bool refused = false;
    std::string message;  // the run's last word
    std::string detail;   // what the system said under it; often empty
    int attempts = 0;
    double seconds = 0;
    // The station's stop cut the wait for a written device to come back short.
    bool cut = false;
    // The device as the run left it: after a charger's restart, under its new node (empty
    // when it did not come back).
    DeviceEntry endedAs;
    // What the run did: how far it came, the blocks it sent, whether the device may hold part
    // of the image. A HID unit that came back has reached RunPhase::Completion.
    RunOutcome run;
};

// What a station lets a unit's run know, and hears from it, while it runs on its own thread.
struct UnitControl {
    // How a HID run knows its device again after the device restarted.
    HidRefind hidRefind = HidRefind::ListRow;
    // Called on the run's thread whenever the share of the body sent changes (0 to 100).
    std::function<void(int percent)> progress;
    // Called on the run's thread when a serial run begins connect attempt `attempt` (from 1)
    // of `attempts`: the ESC may have to be powered now.
    std::function<void(int attempt, int attempts)> connectAttempt;
    // Called on the run's thread when the device was written and the unit waits for it to
    // come back.
    std::function<void()> awaitingReturn;
    // The device events since the last call, handed on by the station, which alone reads the
    // system's monitor: what a HID unit's wait for its restart follows.
    std::function<std::vector<DeviceEvent>()> takeEvents;
    // True once the station is told to end at once: a run that has written its device stops
    // waiting for it to come back. Nothing that is still being written is cut short.
    std::function<bool()> stopWaiting;
};

// Writes one device with the Update run and waits for its completion. Each call runs on a
// thread of its own; calls for different devices run side by side.
class UnitRunner {
public:
    virtual ~UnitRunner() = default;

    virtual UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) = 0;
};

}  // namespace quillmar
