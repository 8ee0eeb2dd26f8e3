/*
 * Holds the Windows implementations of serial ports, port listing, HID, device monitoring, clock
 * and tone as members and bundles them into one Platform on request.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/windows/BeepTone.h"
#include "platform/windows/SetupApiSerialPortEnumerator.h"
#include "platform/windows/WindowsClock.h"
#include "platform/windows/WindowsDeviceMonitor.h"
#include "platform/windows/WindowsHidBus.h"
#include "platform/windows/WindowsSerialPort.h"

namespace quillmar {

// The real devices of a Windows machine.
class WindowsPlatform {
public:
    WindowsPlatform() = default;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // The members are passed by position, so their order here must follow the one Platform
    // expects.
    Platform Get() {
        return Platform{serialPorts_, serialPortEnumerator_, hid_, deviceMonitor_, clock_, tone_};
    }

    // The same monitor that Get() passes on, here under its Windows type.
    WindowsDeviceMonitor& DeviceMonitor() { return deviceMonitor_; }

private:
    WindowsSerialPortOpener serialPorts_;
    SetupApiSerialPortEnumerator serialPortEnumerator_;
    WindowsHidBus hid_;
    WindowsDeviceMonitor deviceMonitor_;
    WindowsClock clock_;
    BeepTone tone_;
};

}  // namespace quillmar
