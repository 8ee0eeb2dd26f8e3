#pragma once

#include "platform/Platform.h"
#include "sim/RecordingTone.h"
#include "sim/SimDeviceMonitor.h"
#include "sim/SimHidBus.h"
#include "sim/SimSerialPorts.h"

namespace quillmar::sim {

// Simulated devices behind the platform interfaces, on the clock given (a VirtualClock in
// tests, the system clock for --simulate). Pseudo-terminal devices are opened through
// `realSerialPorts`, the platform's real serial code.
class SimPlatform {
public:
    SimPlatform(Clock& clock, SerialPortOpener& realSerialPorts)
        : clock_(clock),
          tone_(clock),
          hid_(clock, &monitor_),
          serialPorts_(realSerialPorts, clock, &monitor_) {}
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    Platform Get() { return Platform{serialPorts_, serialPorts_, hid_, monitor_, clock_, tone_}; }

    // The demonstration bench of --simulate: a keyboard of another maker at HID index 0, a
    // charger at HID index 1 and an ESC on a pseudo-terminal (or in memory), each answering
    // with an echo until a bootloader is plugged in.
    struct DemoDevices {
        int keyboard;
        int charger;
        int esc;
    };
    DemoDevices AttachDemoDevices(SimSerialLink escLink = SimSerialLink::PseudoTerminal);

    SimHidBus& Hid() { return hid_; }
    SimSerialPorts& SerialPorts() { return serialPorts_; }
    SimDeviceMonitor& Monitor() { return monitor_; }
    RecordingTone& RecordedTone() { return tone_; }

private:
    Clock& clock_;
    RecordingTone tone_;
    SimDeviceMonitor monitor_;
    SimHidBus hid_;
    SimSerialPorts serialPorts_;
};

}  // namespace quillmar::sim
