// A serial port's name is freed when its device is unplugged, and the next device plugged in
// may be given it. A run that knows its ESC by serial number reopens the port only while the
// system still lists it as that ESC.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ReceivedBytes.h"
#include "SerialFixture.h"
#include "TestRunHost.h"
#include "upgrade/SerialRun.h"

namespace quillmar::testing {
namespace {

// The simulated ports as the system lists them, except that from `swapped` on the port
// `portText` is listed as the device with serial number `otherSerial`.
class RenamingEnumerator : public SerialPortEnumerator {
public:
    explicit RenamingEnumerator(SerialPortEnumerator& inner) : inner_(inner) {}

    std::vector<SerialPortInfo> Enumerate() override {
        std::vector<SerialPortInfo> ports = inner_.Enumerate();
        if (swapped) {
            for (SerialPortInfo& port : ports) {
                if (port.openPath == portText) {
                    port.interfacePath = "usb#vid_0483&pid_5740#" + otherSerial + "#" + portText;
                }
            }
        }
        return ports;
    }

    bool swapped = false;
    std::string portText;
    std::string otherSerial;

private:
    SerialPortEnumerator& inner_;
};

TEST(SerialPortReuseTest, APortNowListedAsAnotherEscIsNotWritten) {
    VirtualClock clock;
    sim::SimPlatform sim{clock, RealSerialPorts()};
    auto esc = std::make_shared<sim::SimSerialBootloader>(
        clock, sim::SimSerialBootloader::Config{
                   .deviceType = kEscType, .wireMask = kTestMask, .faults = {}});
    auto bytes = std::make_shared<ReceivedBytes>(clock, esc);
    const int id = sim.SerialPorts().AttachInMemory({.serialNumber = "ZE2409000042"}, bytes);
    RenamingEnumerator enumerator(sim.SerialPorts());
    enumerator.portText = sim.SerialPorts().PortText(id);
    enumerator.otherSerial = "ZE2409000099";
    const Platform simulated = sim.Get();
    const Platform platform{simulated.serialPorts,   enumerator,      simulated.hid,
                            simulated.deviceMonitor, simulated.clock, simulated.tone};
    TestRunHost host(platform);
    const std::optional<RunTarget> target = ListedTarget(platform, enumerator.portText);
    ASSERT_TRUE(target.has_value());
    ASSERT_EQ(target->device.serialText, "ZE2409000042");
    TempDir dir;
    FirmwareImage image;
    ASSERT_EQ(
        LoadImageFile(MakeImageFile(dir, "esc.bin", 160, kEscType, 0, ImageForm::WholeFileTripleDes,
                                    FirmwareImage::kEscSignature)
                          .path,
                      TestKeys(), image)
            .outcome,
        LoadOutcome::Good);
    // The ESC goes while its type-check record is answered; another one takes its port name.
    std::size_t bytesAtSwap = 0;
    host.onPump = [&] {
        if (!enumerator.swapped && esc->TypeChecks() > 0) {
            enumerator.swapped = true;
            bytesAtSwap = bytes->Log().size();
        }
    };

    const RunOutcome outcome = SerialRun(platform, host, TestSettings()).Run(image, *target);

    ASSERT_TRUE(enumerator.swapped);
    EXPECT_EQ(outcome.failure, RunFailure::OpenFailed);
    EXPECT_EQ(outcome.message, "Error opening COM port");
    EXPECT_NE(outcome.detail.find(enumerator.portText +
                                  " is the device with serial number ZE2409000099, not the one "
                                  "with serial number ZE2409000042"),
              std::string::npos)
        << outcome.detail;
    EXPECT_EQ(bytes->Log().size(), bytesAtSwap) << "the port was written after it changed hands";
    EXPECT_EQ(esc->Wakes(), 0);
}

}  // namespace
}  // namespace quillmar::testing
