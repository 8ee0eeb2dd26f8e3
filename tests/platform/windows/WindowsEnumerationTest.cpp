#include <gtest/gtest.h>

#include "platform/EnumerationError.h"
#include "platform/windows/DeviceInterfacePath.h"
#include "platform/windows/SetupApiSerialPortEnumerator.h"
#include "platform/windows/WindowsHidBus.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// A socket, where there is one, is a port chain behind a root hub ("...#USBROOT(0)-1.3").
bool IsSocketOrNone(const std::string& location) {
    return location.empty() || (location.find("USBROOT(") != std::string::npos &&
                                location.find(")-") != std::string::npos);
}

// What SetupAPI lists depends on the machine (under Wine: no serial port); what each entry
// must carry does not.
TEST(WindowsEnumerationTest, EverySerialPortListedCanBeOpenedByItsComName) {
    SetupApiSerialPortEnumerator enumerator;
    std::vector<SerialPortInfo> ports;
    ASSERT_NO_THROW(ports = enumerator.Enumerate());
    for (const SerialPortInfo& port : ports) {
        EXPECT_TRUE(port.openPath.starts_with("COM")) << port.friendlyName;
        EXPECT_NE(port.friendlyName.find("(" + port.openPath + ")"), std::string::npos)
            << port.friendlyName;
        EXPECT_TRUE(IsSocketOrNone(port.location)) << port.friendlyName << ": " << port.location;
    }
}

// Under Wine no HID interface is listed; on Windows, each is named as the device monitor names
// its arrival and removal, so that a restart watch recognises it.
TEST(WindowsEnumerationTest, EveryHidInterfaceIsNamedAsItsNotificationsNameIt) {
    WindowsHidBus bus;
    std::vector<HidInterfaceInfo> interfaces;
    ASSERT_NO_THROW(interfaces = bus.Enumerate());
    for (const HidInterfaceInfo& info : interfaces) {
        EXPECT_EQ(DeviceInterfacePathText(Widen(info.path)), info.path);
        EXPECT_TRUE(IsSocketOrNone(info.location)) << info.path << ": " << info.location;
    }
}

TEST(WindowsEnumerationTest, TheHidInterfacesComeInAStableOrder) {
    WindowsHidBus bus;
    std::vector<HidInterfaceInfo> first;
    ASSERT_NO_THROW(first = bus.Enumerate());
    const std::vector<HidInterfaceInfo> second = bus.Enumerate();
    // Stops the test on unequal sizes, so the loop never indexes past the end of second.
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].path, second[i].path) << i;
    }
}

TEST(WindowsEnumerationTest, AHidPathThatIsNotThereIsNamedInTheError) {
    WindowsHidBus bus;
    std::string error;
    EXPECT_EQ(
        bus.Open("\\\\?\\hid#vid_0483&pid_5750#none#{4d1e55b2-f16f-11cf-88cb-001111000030}", error),
        nullptr);
    // Only the start is compared; what follows the path's beginning is left open.
    EXPECT_TRUE(error.starts_with("cannot open \\\\?\\hid#vid_0483&pid_5750#none#")) << error;
}

}  // namespace
}  // namespace quillmar
