/*
 * Owns the Linux device backends and the clock, and hands them out together as one Platform.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/SystemClock.h"
#include "platform/linux/HidapiBus.h"
#include "platform/linux/LinuxSerialPort.h"
#include "platform/linux/PulseTone.h"
#include "platform/linux/UdevDeviceMonitor.h"
#include "platform/linux/UdevSerialPortEnumerator.h"

namespace quillmar {

// The real devices of a Linux machine.
class LinuxPlatform {
public:
    LinuxPlatform() = default;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Platform Get() {
        return Platform{serialPorts_, serialPortEnumerator_, hid_, deviceMonitor_, clock_, tone_};
    }

    // The same monitor Get() passes on, under its concrete type; the reference is valid only while
    // this object lives.
    UdevDeviceMonitor& DeviceMonitor() { return deviceMonitor_; }

private:
    LinuxSerialPortOpener serialPorts_;
    UdevSerialPortEnumerator serialPortEnumerator_;
    // Building this runs hid_init() and destroying it hid_exit(), both process-wide.
    HidapiBus hid_;
    UdevDeviceMonitor deviceMonitor_;
    SystemClock clock_;
    PulseTone tone_;
};

}  // namespace quillmar
