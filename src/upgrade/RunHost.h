#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "device/DeviceEntry.h"

namespace quillmar {

// What a run needs of whoever started it: somewhere to say how it goes, a way to let events
// run while it waits, a stop request, and the devices listed now. The window, the command line,
// the station and the tests each have their own.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The status line: "Connecting...", "Connecting again...", "Upgrading ...".
    virtual void Status(std::string_view text) = 0;
    // A serial run begins connect attempt `attempt` (from 1) of `attempts` on `portText`. The
    // operator may have to power the ESC now: its bootloader listens only after power-on.
    virtual void ConnectAttempt(std::string_view /*portText*/, int /*attempt*/, int /*attempts*/) {}
    // The body transfer begins (again, on a retry): `blocks` blocks, block 0 first.
    virtual void TransferStarts(std::uint32_t blocks) = 0;
    // Block `block` is about to be sent.
    virtual void Progress(std::uint32_t block) = 0;
    // Lets pending events run: before every block, in every reconnect poll, and every few
    // milliseconds of the waits where the run says so.
    virtual void Pump() = 0;
    // True once the run is to end at the next point where it may: before anything further is
    // sent. Asked often; answers quickly.
    virtual bool StopRequested() { return false; }
    // The devices listed now, looked up afresh (the window rebuilds its rows from them).
    virtual std::vector<DeviceEntry> ListDevices() = 0;
};

}  // namespace quillmar
