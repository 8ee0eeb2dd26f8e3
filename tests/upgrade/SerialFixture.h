#pragma once

#include <gtest/gtest.h>

#include "UpgradeFixture.h"
#include "platform/SystemClock.h"
#include "support/RealSerialPorts.h"

namespace quillmar::testing {

using Faults = sim::SerialBootloaderFaults;
constexpr std::uint8_t kEscType = 0x42;

// An ESC with its serial bootloader and the main window's logic. `Pty` puts the device on a
// pseudo-terminal behind the real termios code on the real clock; otherwise it is served in
// memory on the virtual clock, where the protocol's seconds of waiting cost nothing.
template <typename ClockType, bool Pty>
class SerialFixture {
public:
    explicit SerialFixture(sim::SimSerialIdentity identity = {}, Faults faults = {}) {
        device = std::make_shared<sim::SimSerialBootloader>(
            clock, sim::SimSerialBootloader::Config{
                       .deviceType = kEscType, .wireMask = kTestMask, .faults = faults});
        id = Pty ? sim.SerialPorts().AttachPty(identity, device)
                 : sim.SerialPorts().AttachInMemory(identity, device);
        if (!identity.usb) {
            view.SetChecked(Control::IncludeComPorts, true);
        }
        dialog.RefreshDeviceList();
    }

    TestImage Image(std::size_t length, ImageForm form = ImageForm::WholeFileTripleDes) {
        return MakeImageFile(dir, "esc.bin", length, kEscType, 0, form,
                             FirmwareImage::kEscSignature);
    }
    void Flash(const TestImage& image) {
        dialog.SetFirmwarePath(image.path);
        dialog.OnUpdate();
    }

    TempDir dir;
    ClockType clock;
    sim::SimPlatform sim{clock, RealSerialPorts()};
    Platform platform = sim.Get();
    StatusLogView view;
    CQuillmarDlg dialog{view, platform, TestSettings()};
    std::shared_ptr<sim::SimSerialBootloader> device;
    int id = 0;
};

using PtyFixture = SerialFixture<SystemClock, true>;
using MemoryFixture = SerialFixture<VirtualClock, false>;

inline void ExpectSuccess(const StatusLogView& view, const CQuillmarDlg& dialog) {
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "Upgrade completion!");
    EXPECT_EQ(view.messages[0].caption, "Success");
    EXPECT_EQ(view.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(dialog.RunResultCode(), CQuillmarDlg::kCompleted);
    EXPECT_FALSE(dialog.UpdateInProgress());
    EXPECT_FALSE(view.IsVisible(Control::StatusText));
    EXPECT_FALSE(view.IsVisible(Control::Progress));
    EXPECT_TRUE(view.IsEnabled(Control::Update));
    EXPECT_EQ(dialog.GetWatchMode(), CQuillmarDlg::kWatchIdle);
}

}  // namespace quillmar::testing
