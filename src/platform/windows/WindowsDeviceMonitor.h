#pragma once

#include <windows.h>

#include <cstdint>
#include <future>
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
class WindowsDeviceMonitor : public DeviceMonitor {
public:
    WindowsDeviceMonitor();
    ~WindowsDeviceMonitor() override;
    WindowsDeviceMonitor(const WindowsDeviceMonitor&) = delete;
    WindowsDeviceMonitor& operator=(const WindowsDeviceMonitor&) = delete;

    int Fd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override;

    const std::string& Error() const { return error_; }
    // The window the notifications arrive at; null when it could not be made.
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    void Serve(std::promise<void>& started);
    void Post(DeviceChange change);

    std::mutex mutex_;
    std::vector<DeviceChange> changes_;
    std::string error_;
    HWND window_ = nullptr;
    std::thread server_;
};

}  // namespace quillmar
