#include "platform/windows/WindowsDeviceMonitor.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quillmar {
namespace {

constexpr GUID kComPortInterfaceClass{
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kHidInterfaceClass{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The details of an interface's notification as the system sends them: the fixed part and the
// interface's path with its zero, in one block.
class InterfaceBroadcast {
public:
    InterfaceBroadcast(const GUID& interfaceClass, const std::wstring& path)
        : block_((offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                  (path.size() + 1) * sizeof(wchar_t)) /
                     sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) +
                 1) {
        DEV_BROADCAST_DEVICEINTERFACE_W& broadcast = block_.front();
        broadcast.dbcc_size =
            static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                               (path.size() + 1) * sizeof(wchar_t));
        broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        broadcast.dbcc_classguid = interfaceClass;
        path.copy(broadcast.dbcc_name, path.size());
        broadcast.dbcc_name[path.size()] = L'\0';
    }

    LPARAM Details() const { return reinterpret_cast<LPARAM>(block_.data()); }

private:
    std::vector<DEV_BROADCAST_DEVICEINTERFACE_W> block_;
};

TEST(WindowsDeviceMonitorTest, HearsTheThreeCodesOfTheDeviceListAndAnswersEveryCodeYes) {
    WindowsDeviceMonitor monitor;
    ASSERT_NE(monitor.Window(), nullptr) << monitor.Error();
    EXPECT_TRUE(monitor.EventsArrive()) << monitor.Error();
    EXPECT_EQ(monitor.Fd(), -1);
    EXPECT_TRUE(monitor.TakeChanges().empty());

    // The removal query (0x8001) and a configuration change (0x0018) are answered, not heard.
    for (const WPARAM code : {0x8000, 0x8001, 0x0007, 0x0018, 0x8004}) {
        EXPECT_EQ(::SendMessageW(monitor.Window(), WM_DEVICECHANGE, code, 0), TRUE) << code;
    }
    EXPECT_EQ(monitor.TakeChanges(), (std::vector<DeviceEvent>{{DeviceChange::Arrival, "", ""},
                                                               {DeviceChange::NodesChanged, "", ""},
                                                               {DeviceChange::Removal, "", ""}}));
    EXPECT_TRUE(monitor.TakeChanges().empty());
}

struct NotificationCase {
    const char* what;
    GUID interfaceClass;
    std::wstring path;
    std::string node;  // for both the arrival and the removal
};

// The system names no interface here, so there is no socket to read; what a notification's
// interface comes to is its node.
TEST(WindowsDeviceMonitorTest, AnInterfacesArrivalAndRemovalNameItsNode) {
    const std::vector<NotificationCase> kCases = {
        {"a HID interface, as the listing writes it", kHidInterfaceClass,
         L"\\\\?\\HID#VID_0483&PID_5750#7&1C2B3A4D&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "\\\\?\\hid#vid_0483&pid_5750#7&1c2b3a4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
        // Its COM name is read from the system, which has no such port: no name rather than a
        // path that no serial port's row has.
        {"a serial port the system does not know", kComPortInterfaceClass,
         L"\\\\?\\USB#VID_0483&PID_5740#3677385A3234#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", ""},
    };
    WindowsDeviceMonitor monitor;
    ASSERT_NE(monitor.Window(), nullptr) << monitor.Error();
    for (const NotificationCase& c : kCases) {
        const InterfaceBroadcast broadcast(c.interfaceClass, c.path);
        for (const WPARAM code : {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}) {
            EXPECT_EQ(::SendMessageW(monitor.Window(), WM_DEVICECHANGE, code, broadcast.Details()),
                      TRUE)
                << c.what;
        }
        EXPECT_EQ(monitor.TakeChanges(),
                  (std::vector<DeviceEvent>{{DeviceChange::Arrival, c.node, ""},
                                            {DeviceChange::Removal, c.node, ""}}))
            << c.what;
    }
}

// Details of another kind (a volume) name no interface.
TEST(WindowsDeviceMonitorTest, DetailsOfAnotherKindNameNoNode) {
    WindowsDeviceMonitor monitor;
    ASSERT_NE(monitor.Window(), nullptr) << monitor.Error();
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << 4;
    ::SendMessageW(monitor.Window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                   reinterpret_cast<LPARAM>(&volume));
    EXPECT_EQ(monitor.TakeChanges(), (std::vector<DeviceEvent>{{DeviceChange::Arrival, "", ""}}));
}

TEST(WindowsDeviceMonitorTest, MonitorsComeAndGoOneAfterTheOther) {
    for (int i = 0; i < 3; ++i) {
        WindowsDeviceMonitor monitor;
        ASSERT_NE(monitor.Window(), nullptr) << monitor.Error();
        ::SendMessageW(monitor.Window(), WM_DEVICECHANGE, 0x8000, 0);
        EXPECT_EQ(monitor.TakeChanges().size(), 1u);
    }
}

}  // namespace
}  // namespace quillmar
