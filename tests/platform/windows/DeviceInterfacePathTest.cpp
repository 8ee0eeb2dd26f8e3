#include "platform/windows/DeviceInterfacePath.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmar {
namespace {

struct NameCase {
    std::wstring notified;  // as a notification's details give it
    std::wstring listed;    // as SetupAPI lists the same interface
    std::string text;
};

// The listing's and the notification's names of one interface are one text, which is what a
// restart watch compares.
TEST(DeviceInterfacePathTest, TheListedAndTheNotifiedNameOfAnInterfaceAreOneText) {
    const std::vector<NameCase> kCases = {
        {L"\\\\?\\HID#VID_0483&PID_5750#7&1c2b3a4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         L"\\\\?\\hid#vid_0483&pid_5750#7&1c2b3a4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "\\\\?\\hid#vid_0483&pid_5750#7&1c2b3a4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
        {L"\\\\?\\HID#VID_046D&PID_C31C&MI_01&Col02#8&3A1B2C3D&0&0001#{4D1E55B2-F16F-11CF-88CB-"
         L"001111000030}",
         L"\\\\?\\hid#vid_046d&pid_c31c&mi_01&col02#8&3a1b2c3d&0&0001#{4d1e55b2-f16f-11cf-88cb-"
         L"001111000030}",
         "\\\\?\\hid#vid_046d&pid_c31c&mi_01&col02#8&3a1b2c3d&0&0001#{4d1e55b2-f16f-11cf-88cb-"
         "001111000030}"},
        {L"\\\\?\\USB#VID_0483&PID_5740#3677385A3234#{86e0d1e0-8089-11d0-9ce4-08003e301f73}",
         L"\\\\?\\usb#vid_0483&pid_5740#3677385a3234#{86e0d1e0-8089-11d0-9ce4-08003e301f73}",
         "\\\\?\\usb#vid_0483&pid_5740#3677385a3234#{86e0d1e0-8089-11d0-9ce4-08003e301f73}"},
        // A software device may put any letters in its name; they stay UTF-8.
        {L"\\\\?\\SWD#Ladegerät#ÄÖ#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         L"\\\\?\\swd#ladegerät#äö#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "\\\\?\\swd#ladeger\xC3\xA4t#\xC3\xA4\xC3\xB6#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
        {L"", L"", ""},
    };
    for (const NameCase& c : kCases) {
        EXPECT_EQ(DeviceInterfacePathText(c.notified), c.text) << c.text;
        EXPECT_EQ(DeviceInterfacePathText(c.listed), c.text) << c.text;
    }
}

}  // namespace
}  // namespace quillmar
