#include "platform/windows/WindowsDeviceMonitor.h"

#include <dbt.h>

#include <cstddef>
#include <utility>

#include "platform/windows/ComPortName.h"
#include "platform/windows/DeviceInterfacePath.h"
#include "platform/windows/DeviceOfInterface.h"
#include "platform/windows/UsbDeviceLocation.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

constexpr wchar_t kWindowClass[] = L"QuillmarDeviceMonitor";

// The interface classes whose arrivals and removals are wanted: serial ports and HID
// interfaces. A message-only window hears of no broadcast, so it registers for both.
constexpr GUID kComPortInterfaceClass{
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kHidInterfaceClass{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// Ties one device notification registration to a scope. Copying is barred because two owners would
// unregister the same handle twice.
class NotificationRegistration {
public:
    NotificationRegistration(HWND window, const GUID& interfaceClass) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        handle_ = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    ~NotificationRegistration() {
        if (handle_ != nullptr) {
            ::UnregisterDeviceNotification(handle_);
        }
    }
    NotificationRegistration(const NotificationRegistration&) = delete;
    NotificationRegistration& operator=(const NotificationRegistration&) = delete;

    bool Registered() const { return handle_ != nullptr; }

private:
    HDEVNOTIFY handle_ = nullptr;
};

struct InterfaceBroadcast {
    GUID interfaceClass;
    std::wstring path;
};

// The interface a notification's details name; nullopt for details of any other kind, and
// for none. The path ends at its zero or at the end of the block, whichever comes first.
std::optional<InterfaceBroadcast> InterfaceOf(LPARAM details) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(details);
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < kNameOffset) {
        return std::nullopt;
    }
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    const std::wstring_view block(broadcast->dbcc_name,
                                  (header->dbch_size - kNameOffset) / sizeof(wchar_t));
    return InterfaceBroadcast{broadcast->dbcc_classguid,
                              std::wstring(block.substr(0, block.find(L'\0')))};
}

// The class lives as long as the process: monitors may come and go on several threads.
bool RegisterWindowClass(WNDPROC procedure) {
    // The static runs the registration once, even with several threads arriving together, and
    // keeps its result, failure included. A class that already exists counts as success.
    static const bool registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return ::RegisterClassExW(&windowClass) != 0 ||
               ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

std::optional<DeviceChange> DeviceChangeOfEventCode(WPARAM code) {
    switch (code) {
        case DBT_DEVNODES_CHANGED:
            return DeviceChange::NodesChanged;
        case DBT_DEVICEARRIVAL:
            return DeviceChange::Arrival;
        case DBT_DEVICEREMOVECOMPLETE:
            return DeviceChange::Removal;
        default:
            return std::nullopt;
    }
}

WindowsDeviceMonitor::WindowsDeviceMonitor() {
    std::promise<void> started;
    // The promise lives on this stack and Serve holds it by reference, so the wait must come
    // before the return. It also makes error_ and window_ readable without the lock, as Serve
    // writes both before it signals.
    std::future<void> ready = started.get_future();
    server_ = std::thread([this, &started] { Serve(started); });
    ready.wait();
}

WindowsDeviceMonitor::~WindowsDeviceMonitor() {
    // A window can be destroyed only by the thread that created it, so the close is posted to that
    // thread. With no window, Serve has already returned and the join ends at once.
    if (window_ != nullptr) {
        ::PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    server_.join();
}

std::vector<DeviceEvent> WindowsDeviceMonitor::TakeChanges() {
    std::vector<DeviceEvent> changes;
    const std::lock_guard lock(mutex_);
    changes.swap(changes_);
    return changes;
}

void WindowsDeviceMonitor::Post(DeviceEvent event) {
    const std::lock_guard lock(mutex_);
    changes_.push_back(std::move(event));
}

DeviceEvent WindowsDeviceMonitor::EventOf(DeviceChange change, LPARAM lParam) {
    DeviceEvent event;
    event.change = change;
    const std::optional<InterfaceBroadcast> broadcast = InterfaceOf(lParam);
    if (!broadcast || change == DeviceChange::NodesChanged) {
        return event;
    }
    const std::string path = DeviceInterfacePathText(broadcast->path);
    const auto arrival = arrived_.find(path);
    Named named;
    if (change == DeviceChange::Removal && arrival != arrived_.end()) {
        named = std::move(arrival->second);
        arrived_.erase(arrival);
    } else {
        // Asked of the system: at an arrival while the device is there; at the removal of one
        // that came before the monitor, whatever the system still keeps of it (a port's
        // registry key keeps its COM name).
        const bool port = ::IsEqualGUID(broadcast->interfaceClass, kComPortInterfaceClass) != 0;
        DeviceOfInterface device(broadcast->path);
        if (device.Found()) {
            named.location = UsbLocationOfDevice(device.Device().DevInst);
            if (port) {
                named.node = ComPortName(device.List(), device.Device());
            }
        }
        if (!port) {
            named.node = path;
        }
        if (change == DeviceChange::Arrival) {
            arrived_[path] = named;
        }
    }
    event.node = std::move(named.node);
    event.location = std::move(named.location);
    return event;
}

LRESULT CALLBACK WindowsDeviceMonitor::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                       LPARAM lParam) {
    auto* monitor =
        reinterpret_cast<WindowsDeviceMonitor*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_DEVICECHANGE:
            if (const std::optional<DeviceChange> change = DeviceChangeOfEventCode(wParam);
                change && monitor != nullptr) {
                monitor->Post(monitor->EventOf(*change, lParam));
            }
            // Every code is answered yes, a query to remove a device included.
            return TRUE;
        case WM_CLOSE:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

void WindowsDeviceMonitor::Serve(std::promise<void>& started) {
    if (!RegisterWindowClass(&WindowProcedure)) {
        error_ = "cannot watch for devices: " + SystemErrorText(::GetLastError());
        started.set_value();
        return;
    }
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        error_ = "cannot watch for devices: " + SystemErrorText(::GetLastError());
        started.set_value();
        return;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const NotificationRegistration ports(window, kComPortInterfaceClass);
    const NotificationRegistration hid(window, kHidInterfaceClass);
    if (!ports.Registered() || !hid.Registered()) {
        error_ = "cannot register for device notifications: " + SystemErrorText(::GetLastError());
    } else {
        eventsArrive_ = true;
    }
    window_ = window;
    started.set_value();

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace quillmar
