// A serial Update writes the ESC that was chosen when it started, whatever happens to the
// device list while the run lets the window's events in: a device unplugged, "Include COMx
// Port" ticked, the completion watch of an earlier charger run looking around, the charger
// coming back from its restart. Every other port hears nothing of the run.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "ReceivedBytes.h"
#include "SerialFixture.h"

namespace quillmar::testing {
namespace {

constexpr int kWatchTimer = 1;
constexpr int kStatusTimer = 2;
constexpr std::uint64_t kTimerPeriodMs = 500;

// A charger back from its restart, running its firmware: it keeps count of the reports it is
// sent and answers none.
class ChargerFirmware : public SimHidHandler {
public:
    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize>) override {
        ++reports;
    }
    std::optional<HidReport> TakeInputReport() override { return std::nullopt; }

    int reports = 0;
};

// A serial device of the bench: a bootloader behind the record of every byte it was sent.
struct BenchPort {
    std::string name;
    int id = 0;
    std::string portText;
    std::shared_ptr<sim::SimSerialBootloader> bootloader;
    std::shared_ptr<ReceivedBytes> received;
};

// ESCs and plain ports in memory, maybe a charger, and the main window's logic over them on
// the virtual clock. The window's event loop is the view's pump: each case says what happens
// in it.
class RetargetBench {
public:
    // An ESC with its USB serial number, or (`usb` false) a port without a USB device behind
    // it, listed only while "Include COMx Port" is ticked.
    BenchPort& Add(const std::string& name, bool usb = true,
                   sim::SerialBootloaderFaults faults = {}) {
        BenchPort& port = ports.emplace_back();
        port.name = name;
        port.bootloader = std::make_shared<sim::SimSerialBootloader>(
            clock, sim::SimSerialBootloader::Config{
                       .deviceType = kEscType, .wireMask = kTestMask, .faults = faults});
        port.received = std::make_shared<ReceivedBytes>(clock, port.bootloader);
        sim::SimSerialIdentity identity{.usb = usb};
        identity.serialNumber = "ZE00000000" + std::to_string(ports.size());
        port.id = sim.SerialPorts().AttachInMemory(identity, port.received);
        port.portText = sim.SerialPorts().PortText(port.id);
        return port;
    }

    // A charger in its bootloader at HID index 0.
    void AddCharger() {
        charger = std::make_shared<sim::SimHidBootloader>(
            clock, sim::SimHidBootloader::Config{.deviceType = kChargerType,
                                                 .protocolWord = kTestProtocolWord,
                                                 .wireMask = kTestMask,
                                                 .faults = {}});
        charger->AttachTo(sim.Hid(), 0, sim::SimHidIdentity{});
    }

    // Updates the charger. It restarts into its firmware as its run ends, off the bus from the
    // run's "Success" box on and back `backAfterMs` later (never, for 0), announced as a device
    // change. The completion watch waits for it.
    void FlashCharger(std::uint64_t backAfterMs) {
        const TestImage image = MakeImageFile(dir, "charger.bin", 640, kChargerType, 0);
        view.onMessage = [this, backAfterMs](const RecordingView::Message& message) {
            if (message.caption != "Success") {
                return;
            }
            sim.Hid().Detach(charger->BusId());
            if (backAfterMs == 0) {
                return;
            }
            const std::uint64_t due = clock.NowMs() + backAfterMs;
            auto observer = std::make_shared<int>(0);
            *observer = clock.AddObserver([this, due, observer](std::uint64_t now) {
                if (now >= due) {
                    sim.Hid().Attach(0, sim::SimHidIdentity{}, firmware);
                    chargerBack = true;
                    clock.RemoveObserver(*observer);
                }
            });
        };
        dialog.RefreshDeviceList();
        dialog.SetFirmwarePath(image.path);
        ASSERT_TRUE(dialog.SelectPort("HID0"));
        dialog.OnUpdate();
        view.onMessage = nullptr;
        ASSERT_EQ(charger->Body(), image.body);
        ASSERT_EQ(dialog.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
    }

    // Selects the line of `port` as the operator does, without a refresh of the list.
    void Choose(const BenchPort& port) {
        ASSERT_TRUE(dialog.SelectPort(port.portText));
        line = view.SelectedListLine();
        ASSERT_EQ(RowAt(line), port.portText);
    }
    // The port of the row behind list line `at` now.
    std::string RowAt(int at) const {
        return at >= 0 && at < dialog.DeviceCount()
                   ? dialog.DeviceRows()[static_cast<std::size_t>(at)].portText
                   : std::string("(no row)");
    }
    // The window's two timers, each time their period has passed on the clock.
    void TimersWhenDue() {
        if (clock.NowMs() < nextTimersMs) {
            return;
        }
        nextTimersMs = clock.NowMs() + kTimerPeriodMs;
        dialog.OnTimer(kWatchTimer);
        dialog.OnTimer(kStatusTimer);
        ++timerTicks;
    }

    TempDir dir;
    VirtualClock clock;
    sim::SimPlatform sim{clock, RealSerialPorts()};
    Platform platform = sim.Get();
    StatusLogView view;
    CQuillmarDlg dialog{view, platform, TestSettings()};
    std::deque<BenchPort> ports;  // a deque, so that references to a port stay good
    std::shared_ptr<sim::SimHidBootloader> charger;
    std::shared_ptr<ChargerFirmware> firmware = std::make_shared<ChargerFirmware>();
    bool chargerBack = false;
    int line = -1;  // the chosen line
    bool disturbed = false;
    std::uint64_t nextTimersMs = 0;
    int timerTicks = 0;
};

struct RetargetCase {
    const char* name;
    // Builds the bench and chooses the ESC to write, which it returns.
    BenchPort& (*arrange)(RetargetBench& bench);
    // What the window's event loop does at each pump of the ESC's run; sets `disturbed` once it
    // has done what the case is about, during the connect phase.
    void (*pump)(RetargetBench& bench);
    // The disturbance puts another device (or none) behind the chosen line.
    bool movesTheLine;
};
void PrintTo(const RetargetCase& c, std::ostream* out) {
    *out << c.name;
}

// The ESC's run has not begun its transfer yet. (The status line itself may show what the
// completion watch of the charger said meanwhile.)
bool Connecting(const RetargetBench& bench) {
    return bench.dialog.RunActive() && !bench.view.SawStatus("Upgrading ...");
}

class SerialRetargetTest : public ::testing::TestWithParam<RetargetCase> {};

TEST_P(SerialRetargetTest, TheChosenEscAloneIsWritten) {
    RetargetBench bench;
    const BenchPort& chosen = GetParam().arrange(bench);
    ASSERT_FALSE(HasFatalFailure());
    const TestImage image =
        MakeImageFile(bench.dir, "esc.bin", 1000, kEscType, 0, ImageForm::WholeFileTripleDes,
                      FirmwareImage::kEscSignature);
    bench.dialog.SetFirmwarePath(image.path);
    bench.view.statusTexts.clear();
    const int chargerReportsBefore = bench.firmware->reports;
    std::string rowAfterDisturbance;
    bench.view.onPump = [&] {
        const bool before = bench.disturbed;
        GetParam().pump(bench);
        if (!before && bench.disturbed) {
            rowAfterDisturbance = bench.RowAt(bench.line);
        }
    };

    bench.dialog.OnUpdate();

    ASSERT_TRUE(bench.disturbed) << "the run ended before the case could disturb it";
    if (GetParam().movesTheLine) {
        // Without this the case would show nothing: the chosen line is another device's now.
        EXPECT_NE(rowAfterDisturbance, chosen.portText);
    }
    ASSERT_FALSE(bench.view.messages.empty());
    EXPECT_EQ(bench.view.messages.back().text, "Upgrade completion!");
    EXPECT_TRUE(chosen.bootloader->Complete());
    EXPECT_EQ(chosen.bootloader->Body(), image.body);
    for (const BenchPort& port : bench.ports) {
        if (&port != &chosen) {
            EXPECT_TRUE(port.received->Untouched())
                << port.name << " (" << port.portText << ") received "
                << port.received->Log().size() << " bytes";
        }
    }
    EXPECT_EQ(bench.firmware->reports, chargerReportsBefore) << "the charger received reports";
}

INSTANTIATE_TEST_SUITE_P(
    Disturbances, SerialRetargetTest,
    ::testing::Values(
        RetargetCase{"another_esc_unplugged",
                     [](RetargetBench& bench) -> BenchPort& {
                         bench.Add("ESC A");
                         BenchPort& chosen = bench.Add("ESC B");
                         bench.Add("ESC C");
                         bench.dialog.RefreshDeviceList();
                         bench.Choose(chosen);
                         return chosen;
                     },
                     [](RetargetBench& bench) {
                         if (!bench.disturbed) {
                             bench.disturbed = true;
                             bench.sim.SerialPorts().Detach(bench.ports.front().id);
                             bench.dialog.OnDeviceMonitorReady();
                         }
                     },
                     true},
        RetargetCase{"include_com_ports_ticked",
                     [](RetargetBench& bench) -> BenchPort& {
                         bench.Add("plain port", false);
                         BenchPort& chosen = bench.Add("ESC");
                         bench.dialog.RefreshDeviceList();
                         bench.Choose(chosen);
                         return chosen;
                     },
                     [](RetargetBench& bench) {
                         if (!bench.disturbed) {
                             bench.disturbed = true;
                             bench.view.SetChecked(Control::IncludeComPorts, true);
                             bench.dialog.OnIncludeComPortsClicked();
                         }
                     },
                     true},
        // The watch of the charger's run looks for the charger itself, since no device change
        // reaches the window (a lost event: the ESC unplugged before the run is still listed).
        RetargetCase{"completion_watch_of_an_earlier_charger_run",
                     [](RetargetBench& bench) -> BenchPort& {
                         bench.AddCharger();
                         bench.Add("ESC A");
                         BenchPort& chosen = bench.Add("ESC B");
                         bench.Add("ESC C");
                         bench.FlashCharger(0);
                         // The window's timers have ticked since the charger's run.
                         bench.TimersWhenDue();
                         bench.sim.Monitor().LoseChanges(true);
                         bench.sim.SerialPorts().Detach(bench.ports.front().id);
                         bench.Choose(chosen);
                         return chosen;
                     },
                     [](RetargetBench& bench) {
                         const int before = bench.timerTicks;
                         bench.TimersWhenDue();
                         if (bench.timerTicks != before && Connecting(bench) &&
                             bench.dialog.GetWatchMode() == CQuillmarDlg::kWatchCompletion) {
                             bench.disturbed = true;
                         }
                     },
                     false},
        // Every port is listed; the charger was written and the ESC is started at once, while
        // the charger restarts. It comes back during the ESC's connect phase. The held ESC
        // keeps its line (a maker's port stays listed while it does not open), the charger's
        // line comes back below it: what is written must still be the chosen ESC alone.
        RetargetCase{"charger_back_from_its_restart",
                     [](RetargetBench& bench) -> BenchPort& {
                         bench.view.SetChecked(Control::IncludeComPorts, true);
                         bench.AddCharger();
                         bench.Add("ESC A");
                         BenchPort& chosen = bench.Add("ESC B");
                         bench.FlashCharger(300);
                         bench.Choose(chosen);
                         return chosen;
                     },
                     [](RetargetBench& bench) {
                         bench.dialog.OnDeviceMonitorReady();
                         bench.TimersWhenDue();
                         if (bench.chargerBack && Connecting(bench)) {
                             bench.disturbed = true;
                         }
                     },
                     false}),
    [](const ::testing::TestParamInfo<RetargetCase>& test) { return test.param.name; });

// In the data phase: a device is unplugged and then a block fails, so the run starts over from
// the type check. The retry opens the chosen ESC again, not the device its line shows now.
TEST(SerialRetargetDataTest, TheRetryAfterADeviceChangeGoesToTheSamePort) {
    RetargetBench bench;
    bench.Add("ESC A");
    BenchPort& chosen =
        bench.Add("ESC B", true,
                  sim::SerialBootloaderFaults{
                      .block = Faults::Reply::Silence, .blockIndex = 20, .blockTimes = 1});
    const BenchPort& neighbour = bench.Add("ESC C");
    bench.dialog.RefreshDeviceList();
    bench.Choose(chosen);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const TestImage image =
        MakeImageFile(bench.dir, "esc.bin", 1000, kEscType, 0, ImageForm::WholeFileTripleDes,
                      FirmwareImage::kEscSignature);
    bench.dialog.SetFirmwarePath(image.path);
    std::string rowAfterDisturbance;
    bench.view.onPump = [&] {
        if (!bench.disturbed && bench.view.Text(Control::StatusText) == "Upgrading ...") {
            bench.disturbed = true;
            bench.sim.SerialPorts().Detach(bench.ports.front().id);
            bench.dialog.OnDeviceMonitorReady();
            rowAfterDisturbance = bench.RowAt(bench.line);
        }
    };

    bench.dialog.OnUpdate();

    ASSERT_TRUE(bench.disturbed);
    EXPECT_EQ(rowAfterDisturbance, neighbour.portText);
    EXPECT_TRUE(bench.view.SawStatus("Connecting again..."));
    EXPECT_EQ(chosen.bootloader->TypeChecks(), 2);
    EXPECT_EQ(chosen.bootloader->Body(), image.body);
    EXPECT_EQ(bench.view.messages.back().text, "Upgrade completion!");
    EXPECT_TRUE(neighbour.received->Untouched())
        << "the neighbour received " << neighbour.received->Log().size() << " bytes";
    EXPECT_TRUE(bench.ports.front().received->Untouched());
}

}  // namespace
}  // namespace quillmar::testing
