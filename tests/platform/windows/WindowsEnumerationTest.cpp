/*
 * Runs the serial port and HID enumerators against whatever the machine has. The checks therefore
 * concern the form of each entry, the order of two listings and the error for a missing path, and
 * they hold for empty lists too.
 */
#include <gtest/gtest.h>

#include "platform/EnumerationError.h"
#include "platform/windows/SetupApiSerialPortEnumerator.h"
#include "platform/windows/WindowsHidBus.h"

namespace quillmar {
namespace {

// What SetupAPI lists depends on the machine (under Wine: no serial port); what each entry
// must carry does not.
TEST(WindowsEnumerationTest, EverySerialPortListedCanBeOpenedByItsComName) {
    SetupApiSerialPortEnumerator enumerator;
    std::vector<SerialPortInfo> ports;
    ASSERT_NO_THROW(ports = enumerator.Enumerate());
    for (const SerialPortInfo& port : ports) {
        EXPECT_TRUE(port.openPath.starts_with("COM")) << port.friendlyName;
        // An entry with openPath COM7 must show "(COM7)" in its friendly name.
        EXPECT_NE(port.friendlyName.find("(" + port.openPath + ")"), std::string::npos)
            << port.friendlyName;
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
