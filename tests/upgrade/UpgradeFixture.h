/*
 * Gives the upgrade tests a main window on simulated hardware and a virtual clock, image files to
 * flash, and a view that logs what the operator would have seen. A test makes an image, which
 * packs a body into a file and keeps the plain body, then flashes it by setting the path and
 * starting the update. Settings, packed images and simulated device share one set of keys, one
 * mask and one protocol word, so a change to one side alone breaks the match.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "image/ImagePacker.h"
#include "platform/VirtualClock.h"
#include "sim/SimHidBootloader.h"
#include "sim/SimPlatform.h"
#include "sim/SimSerialBootloader.h"
#include "support/RealSerialPorts.h"
#include "support/RecordingView.h"
#include "support/TestFiles.h"

namespace quillmar::testing {

// Both ends need this value: TestSettings gives it to the window and HidBench to the simulated
// device. A body masked with one table and unmasked with another would not compare equal.
inline constexpr WireMask kTestMask{0x5C, 0x13, 0xE8, 0x71, 0x0A, 0xB6, 0x2F, 0x94,
                                    0xD3, 0x48, 0x65, 0xFE, 0x17, 0x8B, 0xC0, 0x39};
inline constexpr std::uint32_t kTestProtocolWord = 0x7E57C0DE;

// A recording window that also keeps every text the status line showed, in order.
class StatusLogView : public RecordingView {
public:
    // Logs the text before passing it on, so repeated and later overwritten status texts stay in
    // the list, while the base class still sees each call.
    void SetText(Control control, std::string_view text) override {
        if (control == Control::StatusText) {
            statusTexts.emplace_back(text);
        }
        RecordingView::SetText(control, text);
    }
    void ConnectAttempt(std::string_view portText, int attempt, int attempts) override {
        connectAttempts.push_back(std::string(portText) + " " + std::to_string(attempt) + "/" +
                                  std::to_string(attempts));
    }
    // Matches a whole status text, not a part of one.
    bool SawStatus(const std::string& text) const {
        return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
    }

    std::vector<std::string> statusTexts;
    std::vector<std::string> connectAttempts;  // "<port> <attempt>/<attempts>"
};

inline Settings TestSettings() {
    Settings settings;
    settings.keys = TestKeys();
    settings.wireMask = kTestMask;
    settings.hidProtocolWord = kTestProtocolWord;
    return settings;
}

struct TestImage {
    std::string path;
    std::vector<std::uint8_t> body;
};

// Packs a body with the tests' keys into a file of the given form.
inline TestImage MakeImageFile(const TempDir& dir, const std::string& name, std::size_t length,
                               std::uint8_t deviceType, std::uint8_t passThrough,
                               ImageForm form = ImageForm::WholeFileTripleDes,
                               const std::string& signature = FirmwareImage::kChargerSignature) {
    TestImage image;
    // The second argument depends only on length and device type, so equal calls ask for the same
    // body: 64 bytes for type 0x21 give 64 * 31 + 33 = 2017.
    image.body = RandomBytes(length, static_cast<unsigned>(length * 31 + deviceType));
    ImageHeaderFields fields;
    fields.signature = signature;
    fields.version = "V1.23";
    fields.type = "Test";
    fields.memo = "memo";
    fields.passThrough = passThrough;
    fields.deviceType = deviceType;
    image.path = dir.File(name);
    WriteFile(image.path, PackImage(fields, image.body, form, TestKeys()));
    return image;
}

inline constexpr std::uint8_t kChargerType = 0x21;

// A charger with its bootloader at HID index 1, behind another maker's keyboard, and the main
// window's logic on the virtual clock.
class HidBench {
public:
    // Both devices must be attached before RefreshDeviceList, since the window can list only what
    // is there when it looks. The members are already built when this body runs.
    HidBench() {
        sim_.Hid().Attach(sim::SimHidIdentity{.vendorId = 0x046D,
                                              .productId = 0xC31C,
                                              .product = u"USB Keyboard",
                                              .serialNumber = std::nullopt});
        device_ = std::make_shared<sim::SimHidBootloader>(
            clock_, sim::SimHidBootloader::Config{.deviceType = kChargerType,
                                                  .protocolWord = kTestProtocolWord,
                                                  .wireMask = kTestMask,
                                                  .faults = {}});
        device_->AttachTo(sim_.Hid(), 1, sim::SimHidIdentity{});
        dialog_.RefreshDeviceList();
    }

    void Flash(const TestImage& image) {
        dialog_.SetFirmwarePath(image.path);
        dialog_.OnUpdate();
    }
    TestImage Image(std::size_t length, std::uint8_t passThrough = 0,
                    ImageForm form = ImageForm::WholeFileTripleDes) {
        // The file name is fixed, so two images from one bench share a path. Flash the first
        // before making the second.
        return MakeImageFile(dir_, "image.bin", length, kChargerType, passThrough, form);
    }

    TempDir dir_;
    // Declaration order matters from here on: the simulated platform takes the clock, platform_
    // comes from sim_, and the dialog takes the view and platform_. Moving a member above one it
    // uses would read it before it is built.
    VirtualClock clock_;
    sim::SimPlatform sim_{clock_, RealSerialPorts()};
    Platform platform_ = sim_.Get();
    StatusLogView view_;
    CQuillmarDlg dialog_{view_, platform_, TestSettings()};
    std::shared_ptr<sim::SimHidBootloader> device_;
};

}  // namespace quillmar::testing
