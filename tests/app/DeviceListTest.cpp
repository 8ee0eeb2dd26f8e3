#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/DeviceChangeCode.h"
#include "image/ImagePacker.h"
#include "platform/AccessHint.h"
#include "platform/EnumerationError.h"
#include "platform/VirtualClock.h"
#include "sim/SimHidBootloader.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"
#include "support/RecordingView.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::RecordingView;
using testing::TempDir;
using testing::TestKeys;
using testing::WriteFile;

// Serial ports with exactly the names a test gives them, in front of the simulated ones.
class ExtraPorts : public SerialPortEnumerator {
public:
    explicit ExtraPorts(SerialPortEnumerator& simulated) : simulated_(simulated) {}

    // The test's own ports come first, then the simulated ones. While failure is set, each call
    // throws a copy of it, so one assignment makes all later listings fail. ports is copied so
    // that it serves the next refresh too.
    std::vector<SerialPortInfo> Enumerate() override {
        if (failure) {
            throw *failure;
        }
        std::vector<SerialPortInfo> all = ports;
        for (SerialPortInfo& port : simulated_.Enumerate()) {
            all.push_back(std::move(port));
        }
        return all;
    }

    std::vector<SerialPortInfo> ports;
    std::optional<EnumerationError> failure;

private:
    SerialPortEnumerator& simulated_;
};

Settings TestSettings() {
    Settings settings;
    settings.keys = TestKeys();
    return settings;
}

class DeviceListTest : public ::testing::Test {
protected:
    // The simulated platform with only its port enumerator replaced by extraPorts_, so that a test
    // can inject ports and failures. It runs while dialog_ is being built and may use only members
    // declared before dialog_.
    Platform TestPlatform() {
        Platform simulated = sim_.Get();
        return Platform{simulated.serialPorts,   extraPorts_,     simulated.hid,
                        simulated.deviceMonitor, simulated.clock, simulated.tone};
    }

    int AttachCharger(const char16_t* serial = u"ZC2411000123") {
        return sim_.Hid().Attach(
            sim::SimHidIdentity{.product = u"Tarvo Zentaris Charger", .serialNumber = serial});
    }
    // A built-in port with no USB device behind it.
    int AttachPlainPort() {
        return sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.usb = false});
    }

    // Packed with the same TestKeys that TestSettings gives the dialog, so that the dialog can
    // read it. A failed ASSERT leaves only this helper; the calling test runs on.
    void LoadGoodImage() {
        const std::string path = dir_.File("good.bin");
        WriteFile(path, PackImage(ImageHeaderFields{}, RandomBytes(256, 1), ImageForm::AesHeader,
                                  TestKeys()));
        ASSERT_TRUE(dialog_.SetFirmwarePath(path));
    }

    void Tick(bool include) {
        view_.SetChecked(Control::IncludeComPorts, include);
        dialog_.OnIncludeComPortsClicked();
    }

    // Only the first DeviceCount entries are taken. The result is a copy, so later refreshes do
    // not change it.
    std::vector<DeviceEntry> Rows() const {
        const DeviceTable& table = dialog_.DeviceRows();
        return {table.begin(), table.begin() + dialog_.DeviceCount()};
    }

    // The order of declaration matters: sim_ needs clock_, extraPorts_ keeps a reference to an
    // enumerator of sim_, and dialog_ is built from these and view_. Destruction runs backwards,
    // so dialog_ goes before everything it uses.
    VirtualClock clock_;
    sim::SimPlatform sim_{clock_, testing::RealSerialPorts()};
    ExtraPorts extraPorts_{sim_.SerialPorts()};
    TempDir dir_;
    RecordingView view_;
    CQuillmarDlg dialog_{view_, TestPlatform(), TestSettings()};
};

TEST_F(DeviceListTest, MakersDeviceIsListedAndAPlainPortOnlyWhenTicked) {
    const std::string plain = sim_.SerialPorts().PortText(AttachPlainPort());
    const std::string socket = sim_.Hid().LocationOf(AttachCharger());
    view_.SelectListLine(3);

    Tick(false);

    EXPECT_EQ(view_.Lines(),
              std::vector<std::string>{"Type: Tarvo Zentaris Charger, S/N:ZC2411000123"});
    EXPECT_EQ(
        Rows(),
        (std::vector<DeviceEntry>{{"Tarvo Zentaris Charger", "ZC2411000123", "HID0", socket, {}}}));
    EXPECT_EQ(view_.SelectedListLine(), 0);

    Tick(true);

    EXPECT_EQ(view_.Lines(),
              (std::vector<std::string>{"Serial port (" + plain + ")",
                                        "Type: Tarvo Zentaris Charger, S/N:ZC2411000123"}));
    EXPECT_EQ(Rows()[0], (DeviceEntry{"COMx", "", plain, {}, {}}));

    Tick(false);

    EXPECT_EQ(view_.Lines().size(), 1u);
}

TEST_F(DeviceListTest, NothingAttachedShowsDeviceNotFoundAndALaterArrivalReplacesIt) {
    LoadGoodImage();
    // Enabled by hand, so the check below proves that the refresh itself turned the button off.
    view_.Enable(Control::Update, true);

    dialog_.RefreshDeviceList();

    EXPECT_EQ(view_.Lines(), std::vector<std::string>{"Device not found!"});
    EXPECT_EQ(view_.SelectedListLine(), 0);
    EXPECT_EQ(dialog_.DeviceCount(), 0);
    EXPECT_FALSE(view_.IsEnabled(Control::Update));

    AttachCharger();
    dialog_.OnDeviceMonitorReady();

    EXPECT_EQ(view_.Lines(),
              std::vector<std::string>{"Type: Tarvo Zentaris Charger, S/N:ZC2411000123"});
    EXPECT_TRUE(view_.IsEnabled(Control::Update));
}

TEST_F(DeviceListTest, ArrivalWithoutAnImageLeavesUpdateAsItWas) {
    dialog_.RefreshDeviceList();
    AttachCharger();

    dialog_.OnDeviceMonitorReady();

    EXPECT_EQ(dialog_.DeviceCount(), 1);
    EXPECT_FALSE(view_.IsEnabled(Control::Update));
}

TEST_F(DeviceListTest, ChangeDuringARunRebuildsTheRowsButNoLine) {
    LoadGoodImage();
    AttachCharger();
    dialog_.RefreshDeviceList();
    const std::vector<std::string> linesBefore = view_.Lines();
    view_.Enable(Control::Update, false);
    // From here the list box is held as it is in a run. The rows go from 1 to 2 with SECOND, to 0
    // once both are detached, and back to 1 at the end, while the lines stay as they were.
    dialog_.SetListBoxLive(false);

    const int removed = AttachCharger(u"SECOND");
    dialog_.OnDeviceMonitorReady();
    sim_.Hid().Detach(removed);
    // The first charger's handle was not kept; this relies on the simulator having given it the
    // handle 1.
    sim_.Hid().Detach(1);
    dialog_.OnDeviceMonitorReady();

    EXPECT_EQ(dialog_.DeviceCount(), 0);
    EXPECT_EQ(view_.Lines(), linesBefore);
    EXPECT_FALSE(view_.IsEnabled(Control::Update));

    AttachCharger();
    dialog_.OnDeviceMonitorReady();

    EXPECT_EQ(dialog_.DeviceCount(), 1);
    EXPECT_EQ(view_.Lines(), linesBefore);
    EXPECT_FALSE(view_.IsEnabled(Control::Update));  // never enabled while a run holds the list
}

TEST_F(DeviceListTest, OnlyDeviceEventsRefreshTheList) {
    dialog_.RefreshDeviceList();
    AttachCharger();

    // None of these is among the three codes of the next loop. The charger is attached but not yet
    // listed, so an unwanted refresh would show as a count of 1.
    for (const std::uint32_t code : {0x0018u, 0x8001u, 0x8003u, 0x0000u}) {
        EXPECT_TRUE(dialog_.OnDeviceChange(code));
        EXPECT_EQ(dialog_.DeviceCount(), 0) << code;
    }
    for (const std::uint32_t code : {kDeviceNodesChanged, kDeviceArrival, kDeviceRemoveComplete}) {
        // Brings the count up to date, so that the device attached next is the only one
        // OnDeviceChange can add. The first pass also picks up the earlier charger and goes from 1
        // to 2, the later ones from 2 to 3 and 3 to 4.
        dialog_.RefreshDeviceList();
        sim_.Hid().Attach(sim::SimHidIdentity{});
        const int before = dialog_.DeviceCount();
        EXPECT_TRUE(dialog_.OnDeviceChange(code));
        EXPECT_EQ(dialog_.DeviceCount(), before + 1) << code;
    }
}

TEST_F(DeviceListTest, SerialNumberKeepsOnlyThePartBeforeAHash) {
    // Two hashes tell a cut at the first from a cut at the last, which would leave AB12#rest.
    AttachCharger(u"AB12#rest#more");

    dialog_.RefreshDeviceList();

    EXPECT_EQ(Rows()[0].serialText, "AB12");
    EXPECT_EQ(view_.Lines()[0], "Type: Tarvo Zentaris Charger, S/N:AB12");
}

TEST_F(DeviceListTest, FriendlyNameWithoutAPortGivesAnEmptyPortText) {
    SerialPortInfo port;
    port.interfacePath = "usb#vid_0483&pid_5740#ZE7#/dev/ttyACM0";
    port.friendlyName = "Tarvo ESC";
    port.busDescription = "Tarvo ESC";
    // Two ways to lack a port: no parentheses, or one that never closes. Neither falls back on the
    // port name at the end of the interface path, though the serial number ZE7 does come from that
    // path. Equal rows are not merged.
    SerialPortInfo unclosed = port;
    unclosed.friendlyName = "Tarvo ESC (/dev/ttyACM1";
    extraPorts_.ports = {port, unclosed};

    dialog_.RefreshDeviceList();

    EXPECT_EQ(Rows(),
              (std::vector<DeviceEntry>{{"Tarvo ESC", "ZE7", ""}, {"Tarvo ESC", "ZE7", ""}}));
}

TEST_F(DeviceListTest, MakersSerialDeviceShowsItsProductAndUsbSerialNumber) {
    const int esc = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{
        .product = "Tarvo ESC Zentaris 60A", .serialNumber = "ZE42", .location = "2-4"});
    sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.product = "tarvo esc"});

    dialog_.RefreshDeviceList();

    EXPECT_EQ(
        Rows(),
        (std::vector<DeviceEntry>{
            {"Tarvo ESC Zentaris 60A", "ZE42", sim_.SerialPorts().PortText(esc), "2-4", {}}}));
}

TEST_F(DeviceListTest, AProductStringWithParenthesesKeepsThePortAsPortText) {
    const int esc = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{
        .product = "Tarvo ESC (60A)", .serialNumber = "ZE43", .location = "2-5"});

    dialog_.RefreshDeviceList();

    EXPECT_EQ(Rows(),
              (std::vector<DeviceEntry>{
                  {"Tarvo ESC (60A)", "ZE43", sim_.SerialPorts().PortText(esc), "2-5", {}}}));
}

TEST_F(DeviceListTest, EnumerationErrorKeepsTheListAndTellsTheOperator) {
    AttachCharger();
    dialog_.RefreshDeviceList();
    const std::vector<std::string> linesBefore = view_.Lines();
    extraPorts_.failure = EnumerationError(EnumerationError::Step::InterfaceList, 13,
                                           "udev_enumerate_scan_devices: Permission denied");
    // Attached while the port listing fails: a refresh that kept just its HID half would show NEW
    // as a second row. The old list has to stay whole.
    AttachCharger(u"NEW");

    EXPECT_FALSE(dialog_.RefreshDeviceList());

    EXPECT_EQ(dialog_.DeviceCount(), 1);
    EXPECT_EQ(Rows()[0].serialText, "ZC2411000123");
    EXPECT_EQ(view_.Lines(), linesBefore);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].text,
              "SetupDiGetClassDevs failed. (err=d)\n"
              "udev_enumerate_scan_devices: Permission denied");
    EXPECT_EQ(view_.messages[0].caption, "Error");
}

// A maker's device that does not open is left out of the list (a charger) or listed like any
// other (an ESC): between runs the window says why, once while it stays, and not for a device
// that opens.
TEST_F(DeviceListTest, ADeviceThatDoesNotOpenIsExplainedOnceWhileItStays) {
    AttachCharger();
    const int lockedCharger =
        sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC2411000999", .openable = false});
    auto said = [this] {
        std::vector<std::string> texts;
        for (const auto& message : view_.messages) {
            EXPECT_EQ(message.icon, MessageIcon::Warning);
            texts.push_back(message.text);
        }
        return texts;
    };

    dialog_.RefreshDeviceList();
    // A run's completion watch may see a restarting device refuse an open: nothing then.
    dialog_.SetWatchMode(CQuillmarDlg::kWatchCompletion);
    dialog_.SayUnopenedDevices();
    EXPECT_TRUE(said().empty());
    dialog_.SetWatchMode(CQuillmarDlg::kWatchIdle);
    // Staying silent in kWatchCompletion did not mark the charger as explained, so the first call
    // in kWatchIdle still speaks. The charger that opens is not counted.
    dialog_.SayUnopenedDevices();
    ASSERT_EQ(said().size(), 1u);
    const std::string first = said()[0];
    EXPECT_TRUE(first.starts_with("1 maker device could not be opened:\n")) << first;
    EXPECT_NE(first.find(AccessRefusedText() + " (not listed)"), std::string::npos) << first;
    EXPECT_NE(first.find(PermissionHint()), std::string::npos) << first;
    EXPECT_EQ(view_.Lines(),
              std::vector<std::string>{"Type: Tarvo Zentaris Charger, S/N:ZC2411000123"});

    // Refreshes while it stays say nothing more.
    Tick(true);
    dialog_.SayUnopenedDevices();
    Tick(false);
    dialog_.SayUnopenedDevices();
    EXPECT_EQ(said().size(), 1u);

    // An ESC that does not open arrives: it alone is said, and it stays listed.
    const std::string esc = sim_.SerialPorts().PortText(
        sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.openable = false}));
    dialog_.OnDeviceMonitorReady();
    dialog_.SayUnopenedDevices();
    // Two devices now refuse to open, yet the text counts 1, because the charger was explained
    // before.
    ASSERT_EQ(said().size(), 2u);
    EXPECT_TRUE(said()[1].starts_with("1 maker device could not be opened:\n  cannot open " + esc +
                                      ": " + AccessRefusedText() + "\n"))
        << said()[1];
    EXPECT_EQ(view_.Lines().size(), 2u);

    // The locked charger goes and comes back: said again.
    sim_.Hid().Detach(lockedCharger);
    // This refresh sees the list without the charger, after which its earlier notice no longer
    // counts. The ESC still refuses to open but was already explained, so nothing is added.
    dialog_.OnDeviceMonitorReady();
    dialog_.SayUnopenedDevices();
    EXPECT_EQ(said().size(), 2u);
    sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC2411000999", .openable = false});
    dialog_.OnDeviceMonitorReady();
    dialog_.SayUnopenedDevices();
    ASSERT_EQ(said().size(), 3u);
    EXPECT_NE(said()[2].find("(not listed)"), std::string::npos) << said()[2];
}

TEST_F(DeviceListTest, TableHoldsTheFirstThirtyTwoDevices) {
    // One-letter serial numbers from 'A' (65) to 'a' (97), all different. The 33rd device finds no
    // room, so the last row is HID31.
    for (int i = 0; i < 33; ++i) {
        sim_.Hid().Attach(
            sim::SimHidIdentity{.serialNumber = std::u16string(1, char16_t(u'A' + i))});
    }

    dialog_.RefreshDeviceList();

    EXPECT_EQ(dialog_.DeviceCount(), 32);
    EXPECT_EQ(view_.Lines().size(), 32u);
    EXPECT_EQ(Rows().back().portText, "HID31");
}

// A run refreshes the list at every reconnect poll; a listing that keeps failing is said once
// in that run, not in a box for every poll.
TEST_F(DeviceListTest, AListingThatFailsDuringARunIsSaidOnceInThatRun) {
    constexpr WireMask kMask{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Settings settings = TestSettings();
    settings.wireMask = kMask;
    settings.hidProtocolWord = 0x12345678;
    // The fixture's dialog_ has no mask or protocol word, so this test builds its own with the
    // values the simulated charger uses. Both dialogs write to view_.
    CQuillmarDlg dialog(view_, TestPlatform(), settings);
    auto charger = std::make_shared<sim::SimHidBootloader>(
        clock_, sim::SimHidBootloader::Config{
                    .deviceType = 1,
                    .protocolWord = 0x12345678,
                    .wireMask = kMask,
                    .faults = {.comeBack = sim::HidBootloaderFaults::ComeBack::Never}});
    charger->AttachTo(sim_.Hid(), 0, sim::SimHidIdentity{});
    // Must come before failure is set, or the run would have no charger in its list to start on.
    dialog.RefreshDeviceList();
    const std::string path = dir_.File("charger.bin");
    ImageHeaderFields fields;
    fields.deviceType = 1;
    WriteFile(path, PackImage(fields, RandomBytes(256, 3), ImageForm::AesHeader, TestKeys()));
    ASSERT_TRUE(dialog.SetFirmwarePath(path));
    // The type check restarts the charger, which never comes back; from then on no listing
    // works, and the run polls for it 50 times in each of its two attempts.
    extraPorts_.failure = EnumerationError(EnumerationError::Step::InterfaceList, 5, "denied");

    dialog.OnUpdate();

    std::vector<std::string> texts;
    for (const auto& message : view_.messages) {
        texts.push_back(message.text);
    }
    // Once in the run, the run's own error, and once more from the refresh after the run.
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0].rfind("SetupDiGetClassDevs failed.", 0), 0u) << texts[0];
    // The error starts with a four-character code: 800 and one more character, left open here,
    // before the colon at index 4.
    EXPECT_EQ(texts[1].rfind("800", 0), 0u) << texts[1];
    EXPECT_EQ(texts[1].find(": Error opening USB HID"), 4u) << texts[1];
    EXPECT_EQ(texts[2], texts[0]);
}

}  // namespace
}  // namespace quillmar
