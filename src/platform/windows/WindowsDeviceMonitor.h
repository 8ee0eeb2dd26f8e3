#pragma once

#include <windows.h>

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DeviceMonitor.h"

namespace quillmar {

// The change a WM_DEVICECHANGE event code stands for: device nodes changed (0x0007), a device
// arrived (0x8000), a device has gone (0x8004); nullopt for every other code.
std::optional<DeviceChange> DeviceChangeOfEventCode(WPARAM code);

// Arrivals and removals of serial ports and HID interfaces, as WM_DEVICECHANGE notifications
// to a message-only window that a thread of its own serves, so that a program without a
// message loop (the command line) hears of them too. There is no descriptor: TakeChanges() may
// be called at any time and never blocks. Where the window or the registration cannot be made,
// no change is ever reported and Error() says why.
//
// An arrival or removal names its interface: a HID interface by its path as WindowsHidBus
// lists it, a serial port by its COM name, with the socket of its USB device. Both are read at
// the arrival, while the device is there, and kept for its removal. The removal of an interface
// that came before the monitor has what the system still keeps of the device: a HID interface's
// path, mostly a serial port's COM name, rarely a socket.
class WindowsDeviceMonitor : public DeviceMonitor {
public:
    WindowsDeviceMonitor();
    ~WindowsDeviceMonitor() override;
    WindowsDeviceMonitor(const WindowsDeviceMonitor&) = delete;
    WindowsDeviceMonitor& operator=(const WindowsDeviceMonitor&) = delete;

    int Fd() const override { return -1; }
    std::vector<DeviceEvent> TakeChanges() override;
    // The window was made and registered for both interface classes.
    bool EventsArrive() const override { return eventsArrive_; }

    const std::string& Error() const { return error_; }
    // The window the notifications arrive at; null when it could not be made.
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    void Serve(std::promise<void>& started);
    // On the window's thread: the event of a notification, whose details `lParam` points at.
    DeviceEvent EventOf(DeviceChange change, LPARAM lParam);
    void Post(DeviceEvent event);

    struct Named {
        std::string node;
        std::string location;
    };

    std::mutex mutex_;
    std::vector<DeviceEvent> changes_;
    // What each interface's arrival named, by its path, for its removal, when neither the COM
    // name nor the socket can be read any more. The window's thread alone uses it.
    std::map<std::string, Named> arrived_;
    std::string error_;
    bool eventsArrive_ = false;
    HWND window_ = nullptr;
    std::thread server_;
};

}  // namespace quillmar
