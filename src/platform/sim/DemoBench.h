#pragma once

#include "app/Settings.h"
#include "platform/SystemClock.h"
#include "platform/sim/DemoCatalogue.h"
#include "platform/sim/SimPlatform.h"

namespace quillmar::sim {

// What --simulate runs on, for the window and the command line alike: the demonstration
// devices on the real clock, their pseudo-terminals opened by the machine's own serial code.
class DemoBench {
public:
    explicit DemoBench(SerialPortOpener& realSerialPorts) : platform_(clock_, realSerialPorts) {
        platform_.AttachDemoDevices();
    }
    DemoBench(const DemoBench&) = delete;
    DemoBench& operator=(const DemoBench&) = delete;

    Platform Get() { return platform_.Get(); }
    SimPlatform& Simulated() { return platform_; }

private:
    SystemClock clock_;
    SimPlatform platform_;
};

// Points the settings' online addresses (both catalogues, the maker's page, the release
// notes) at the demo catalogue's loopback server.
void UseDemoCatalogue(Settings& settings, const DemoCatalogue& catalogue);

}  // namespace quillmar::sim
