/*
 * Checks two helpers that cut fields out of device texts: HashField splits an interface path at
 * its '#' signs, and PortTextOf takes the port from a friendly name. Each has a table of inputs
 * and results. Both give an empty string when the wanted part isn't there.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "device/DeviceEntry.h"

namespace quillmar {
namespace {

struct FieldCase {
    const char* text;
    const char* field2;

    // The quotes keep an empty text visible in the test output.
    friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class HashFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HashFieldTest, ThirdFieldRunsFromTheSecondHashToTheThirdOrTheEnd) {
    // Fields count from 0, and the text before the first hash is field 0. In
    // "usb#vid_0483&pid_5740#ZE42#/dev/ttyACM0" field 2 is therefore ZE42.
    EXPECT_EQ(HashField(GetParam().text, 2), GetParam().field2);
}

// "a#b#" has an empty third field and "one#two" has none; both give "", so the result doesn't tell
// them apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, HashFieldTest,
    ::testing::Values(FieldCase{"##ZC2411000123", "ZC2411000123"},
                      FieldCase{"usb#vid_0483&pid_5740#ZE42#/dev/ttyACM0", "ZE42"},
                      FieldCase{"##AB#CD", "AB"}, FieldCase{"a#b#", ""}, FieldCase{"one#two", ""},
                      FieldCase{"/dev/ttyS0", ""}, FieldCase{"", ""}));

struct PortCase {
    const char* friendlyName;
    const char* portText;

    friend void PrintTo(const PortCase& c, std::ostream* os) {
        *os << '"' << c.friendlyName << '"';
    }
};

class PortTextTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortTextTest, PortIsTheLastParenthesisedPart) {
    EXPECT_EQ(PortTextOf(GetParam().friendlyName), GetParam().portText);
}

// An opening parenthesis counts only if a closing one follows, so the unfinished "(rev" is passed
// over and /dev/ttyACM0 found. With nesting the innermost part wins: "A (B (C))" gives C, without
// the second closing parenthesis. In "X) (" no pair is in the right order, so the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Names, PortTextTest,
    ::testing::Values(PortCase{"Tarvo USB(HID3)", "HID3"},
                      PortCase{"Tarvo ESC (/dev/ttyACM0)", "/dev/ttyACM0"},
                      // Product strings that hold parentheses of their own.
                      PortCase{"Tarvo ESC (60A) (/dev/ttyACM0)", "/dev/ttyACM0"},
                      PortCase{"Tarvo ESC (60A) (COM3)", "COM3"},
                      PortCase{"USB Device (rev (B)) (/dev/ttyUSB1)", "/dev/ttyUSB1"},
                      PortCase{"Tarvo ESC (60A (/dev/ttyACM2)", "/dev/ttyACM2"},
                      PortCase{"Tarvo ESC 60A) (/dev/ttyACM2)", "/dev/ttyACM2"},
                      // Windows-style names.
                      PortCase{"USB Serial Device (COM7)", "COM7"}, PortCase{"(COM7)", "COM7"},
                      PortCase{"A (B) (C)", "C"}, PortCase{"A (B (C))", "C"},
                      PortCase{"Tarvo ESC (/dev/ttyACM0) (rev", "/dev/ttyACM0"},
                      PortCase{"Tarvo ESC", ""}, PortCase{"X (COM7", ""}, PortCase{"X) (", ""},
                      PortCase{"()", ""}));

}  // namespace
}  // namespace quillmar
