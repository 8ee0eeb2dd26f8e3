/*
 * Sends WM_DEVICECHANGE straight to the monitor's window and reads back what it noted through
 * TakeChanges, so no real device has to come or go.
 */
#include "platform/windows/WindowsDeviceMonitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar {
namespace {

TEST(WindowsDeviceMonitorTest, HearsTheThreeCodesOfTheDeviceListAndAnswersEveryCodeYes) {
    WindowsDeviceMonitor monitor;
    ASSERT_NE(monitor.Window(), nullptr) << monitor.Error();
    EXPECT_EQ(monitor.Fd(), -1);
    EXPECT_TRUE(monitor.TakeChanges().empty());

    // The removal query (0x8001) and a configuration change (0x0018) are answered, not heard.
    for (const WPARAM code : {0x8000, 0x8001, 0x0007, 0x0018, 0x8004}) {
        // SendMessageW returns only after the window has handled the message, so the changes are
        // complete when the loop ends.
        EXPECT_EQ(::SendMessageW(monitor.Window(), WM_DEVICECHANGE, code, 0), TRUE) << code;
    }
    // Five codes go in and three changes come out, in order of sending: 0x8000, 0x0007, 0x8004.
    EXPECT_EQ(monitor.TakeChanges(),
              (std::vector<DeviceChange>{DeviceChange::Arrival, DeviceChange::NodesChanged,
                                         DeviceChange::Removal}));
    EXPECT_TRUE(monitor.TakeChanges().empty());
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
