#pragma once

#include "platform/Clock.h"
#include "platform/DeviceMonitor.h"
#include "platform/Hid.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortEnumerator.h"
#include "platform/Tone.h"

namespace quillmar {

// The operating-system services the engine uses. main() of each binary fills it with the real
// implementations or the simulated ones; the objects outlive everything that holds this.
struct Platform {
    SerialPortOpener& serialPorts;
    SerialPortEnumerator& serialPortEnumerator;
    HidBus& hid;
    DeviceMonitor& deviceMonitor;
    Clock& clock;
    Tone& tone;
};

}  // namespace quillmar
