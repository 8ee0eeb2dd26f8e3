#pragma once

#include <memory>

#include "platform/SystemClock.h"
#include "settings/Settings.h"
#include "sim/DemoCatalogue.h"
#include "sim/SimHidBootloader.h"
#include "sim/SimPlatform.h"
#include "sim/SimSerialBootloader.h"

namespace quillmar::sim {

// What may go wrong on the demo bench, for trying the tool's messages: a device the user may
// not open (as without the udev rules), an ESC that misses the first connect attempts (powered
// late), never wakes, or is not plugged in at all.
struct DemoFaults {
    bool chargerLocked = false;
    bool escLocked = false;
    bool escAbsent = false;
    bool chargerGone = false;   // the charger never comes back once it has its body
    bool chargerStays = false;  // the charger never restarts once it has its body
    bool chargerSlow = false;   // the charger restarts only 3 s after its last reply
    bool chargerFlashFails = false;  // the charger refuses a body block, every time
    // Wake sequences the ESC leaves unanswered before it answers; -1: it never answers.
    int escSilentWakes = 0;
};

// What --simulate runs on, for the window and the command line alike, on the real clock (or,
// for a test, on the clock it is given): a
// keyboard of another maker at HID index 0, the charger at HID index 1 and the ESC on a
// pseudo-terminal opened by the machine's own serial code, or in memory on a system without
// pseudo-terminals. When the settings hold the wire mask and the HID protocol word, the
// charger and the ESC run their bootloaders, so an update goes through; without them they
// only echo.
class DemoBench {
public:
    static constexpr std::uint8_t kChargerDeviceType = 1;
    static constexpr std::uint8_t kEscDeviceType = 2;

    // The ESC on a pseudo-terminal, opened through `realSerialPorts`.
    DemoBench(SerialPortOpener& realSerialPorts, const Settings& settings,
              const DemoFaults& faults = {});
    // The ESC in memory.
    explicit DemoBench(const Settings& settings, const DemoFaults& faults = {});
    // The ESC in memory, every device on `clock`: a VirtualClock lets a test run the tool
    // against the bench with the devices' real-world timing in no real time.
    DemoBench(Clock& clock, const Settings& settings, const DemoFaults& faults = {});
    DemoBench(const DemoBench&) = delete;
    DemoBench& operator=(const DemoBench&) = delete;

    Platform Get() { return platform_.Get(); }
    SimPlatform& Simulated() { return platform_; }
    // Null when the settings lack the protocol constants.
    SimHidBootloader* Charger() const { return charger_.get(); }
    SimSerialBootloader* Esc() const { return esc_.get(); }

private:
    DemoBench(Clock& clock, SerialPortOpener& realSerialPorts, SimSerialLink escLink,
              const Settings& settings, const DemoFaults& faults);

    // The machine's time, for a bench that was given no clock of its own.
    SystemClock systemClock_;
    Clock& clock_;
    SimPlatform platform_;
    std::shared_ptr<SimHidBootloader> charger_;
    std::shared_ptr<SimSerialBootloader> esc_;
};

// Points the settings' online addresses (both catalogues, the maker's page, the release
// notes) at the demo catalogue's loopback server.
void UseDemoCatalogue(Settings& settings, const DemoCatalogue& catalogue);

}  // namespace quillmar::sim
