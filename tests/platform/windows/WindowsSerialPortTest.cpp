#include "platform/windows/WindowsSerialPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/SerialPortName.h"

namespace quillmar {
namespace {

struct NameCase {
    const char* portText;
    const wchar_t* deviceName;  // null: not a port

    friend void PrintTo(const NameCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(std::string(c.portText));
    }
};

class ComDeviceNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComDeviceNameTest, ReadsThePortNumberTheWayTheDeviceListWritesIt) {
    const std::optional<std::wstring> name = ComDeviceName(GetParam().portText);
    if (GetParam().deviceName == nullptr) {
        EXPECT_FALSE(name.has_value());
        EXPECT_FALSE(IsSerialPortName(GetParam().portText));
        return;
    }
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, GetParam().deviceName);
    EXPECT_TRUE(IsSerialPortName(GetParam().portText));
}

// The number ends at the first character that is no digit, so COM12x gives 12. Letter case and an
// existing device prefix make no difference to the result. 256 is the highest number taken: COM257
// yields no name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComDeviceNameTest,
    ::testing::Values(NameCase{"COM9", L"\\\\.\\COM9"}, NameCase{"com3", L"\\\\.\\COM3"},
                      NameCase{"COM10", L"\\\\.\\COM10"}, NameCase{"COM256", L"\\\\.\\COM256"},
                      // No digits read as port 0, which no machine has.
                      NameCase{"COM", L"\\\\.\\COM0"}, NameCase{"COM 7", L"\\\\.\\COM7"},
                      NameCase{"COM12x", L"\\\\.\\COM12"},
                      NameCase{"\\\\.\\COM10", L"\\\\.\\COM10"}, NameCase{"COM257", nullptr},
                      NameCase{"COM-1", nullptr}, NameCase{"LPT1", nullptr}, NameCase{"", nullptr},
                      NameCase{"HID0", nullptr}, NameCase{"C:\\COM9", nullptr}));

TEST(WindowsSerialPortOpenerTest, AnAbsentPortIsNamedWithTheSystemsReason) {
    WindowsSerialPortOpener opener;
    std::string error;
    EXPECT_EQ(opener.Open("COM231", 9600, error), nullptr);
    ASSERT_TRUE(error.starts_with("cannot open COM231: ")) << error;
    // Something must follow the prefix, as the reason's wording depends on the system.
    EXPECT_GT(error.size(), std::string("cannot open COM231: ").size()) << error;

    std::string probeError;
    EXPECT_FALSE(opener.Probe("COM231", probeError));
    // Probe must fail with the very text Open gave.
    EXPECT_EQ(probeError, error);
}

TEST(WindowsSerialPortOpenerTest, ATextThatIsNoPortOpensNothing) {
    WindowsSerialPortOpener opener;
    for (const char* text : {"LPT1", "COM257", "NUL", "/dev/ttyS0"}) {
        std::string error;
        EXPECT_EQ(opener.Open(text, 9600, error), nullptr) << text;
        // The refused text is quoted back unchanged, and no system reason follows it.
        EXPECT_EQ(error, std::string("not a serial port: \"") + text + "\"");
    }
}

}  // namespace
}  // namespace quillmar
