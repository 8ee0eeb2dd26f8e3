#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "DevsimOptions.h"
#include "platform/SerialPort.h"
#include "platform/SystemClock.h"
#include "settings/Settings.h"
#include "sim/SimSerialBootloader.h"
#include "sim/SimSerialPorts.h"

namespace quillmar::devsim {

// The ESC of quillmar-devsim: the simulated serial bootloader, served on a pseudo-terminal of
// its own by a thread of its own, on the real clock.
class SimulatedEsc {
public:
    // Throws std::system_error when no pseudo-terminal can be made.
    SimulatedEsc(const DevsimOptions& options, const Settings& settings);
    SimulatedEsc(const SimulatedEsc&) = delete;
    SimulatedEsc& operator=(const SimulatedEsc&) = delete;

    // The terminal's path, which the tool opens as a serial port.
    const std::string& Path() const { return path_; }

    // Looks at what the device did since the last look: a transfer that ran to its end has its
    // body written out, complaints are told on `log`, and the device is unplugged once it has
    // taken its blocks. False when the device is gone.
    bool Tend(std::ostream& log);

private:
    SystemClock clock_;
    std::unique_ptr<SerialPortOpener> serialPorts_;
    sim::SimSerialPorts ports_;
    std::shared_ptr<sim::SimSerialBootloader> bootloader_;
    int id_ = 0;
    std::string path_;
    std::string outPath_;
    std::optional<int> unplugAfterBlocks_;
    bool complete_ = false;
    std::size_t complaintsTold_ = 0;
};

}  // namespace quillmar::devsim
