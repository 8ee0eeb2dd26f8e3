// Ctrl+C and SIGTERM during flash: the program ends the progress line, says what the device
// may hold, lets go of the serial port (its exclusive flag included) and exits 130 / 143. Run as
// a program on a terminal where the signals and the port are what is tested; in process where
// only what the run makes of the stop is.

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "settings/Settings.h"
#include "sim/DemoBench.h"
#include "sim/SimPlatform.h"
#include "sim/SimSerialBootloader.h"
#include "support/CliInProcess.h"
#include "support/CliOnTerminal.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CliOnTerminal;

const std::string kDemoSettings =
    std::string(QUILLMAR_SOURCE_DIR) + "/packaging/demo/quillmar-demo.ini";

struct InterruptCase {
    int signal;
    int status;

    friend void PrintTo(const InterruptCase& c, std::ostream* os) {
        *os << (c.signal == SIGINT ? "SIGINT" : "SIGTERM");
    }
};

// An ESC bootloader on a pseudo-terminal of this process, reached by the program as a plain
// serial port through the real serial code.
class FlashInterruptTest : public ::testing::TestWithParam<InterruptCase> {
protected:
    void SetUp() override {
        const Settings settings = Settings::Load(kDemoSettings);
        ASSERT_TRUE(settings.wireMask.has_value());
        esc_ = std::make_shared<sim::SimSerialBootloader>(
            clock_,
            sim::SimSerialBootloader::Config{.deviceType = 2,
                                             .wireMask = *settings.wireMask,
                                             .faults = {.wakeBaud = 0, .replyDelayMs = 10}});
        port_ = sim_.SerialPorts().PortText(sim_.SerialPorts().AttachPty(
            sim::SimSerialIdentity{.usb = false, .product = "", .serialNumber = ""}, esc_));

        body_ = testing::RandomBytes(16 * 1024, 7);
        testing::WriteFile(dir_.File("body.raw"), body_);
        const auto pack = testing::CliInProcess().Run(
            {"--settings", kDemoSettings, "pack", "--body", dir_.File("body.raw"), "-o", image_,
             "--form", "whole-file", "--signature", "Tarvo ESC", "--device-type", "2"});
        ASSERT_EQ(pack.status, 0) << pack.errors;
    }

    std::vector<std::string> Flash() const {
        return {"--settings", kDemoSettings, "flash", image_, "--port", port_};
    }

    SystemClock clock_;
    LinuxSerialPortOpener realPorts_;
    sim::SimPlatform sim_{clock_, realPorts_};
    std::shared_ptr<sim::SimSerialBootloader> esc_;
    std::string port_;
    testing::TempDir dir_;
    std::string image_ = dir_.File("esc.bin");
    std::vector<std::uint8_t> body_;
};

TEST_P(FlashInterruptTest, EndsTheLineSaysWhatTheDeviceHoldsAndReleasesThePort) {
    CliOnTerminal cli(Flash());
    ASSERT_TRUE(cli.WaitFor("] 3%", std::chrono::seconds(20))) << cli.Screen();

    cli.Signal(GetParam().signal);

    EXPECT_EQ(cli.Wait(std::chrono::seconds(5)), GetParam().status) << cli.Screen();
    const std::string& screen = cli.Screen();
    const std::size_t said = screen.find("%\nquillmar-cli: Interrupted while writing at ");
    ASSERT_NE(said, std::string::npos) << screen;
    EXPECT_NE(screen.find(": the device may hold a partial image; a new flash writes the whole "
                          "image again.\n",
                          said),
              std::string::npos)
        << screen;
    EXPECT_FALSE(esc_->Complete());

    const int fd = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the port keeps its exclusive flag";
    ::close(fd);

    // What the message promises: a new run writes the whole image. The device drops a transfer
    // cut short only after a pause (as a real one does on being powered again); a run started
    // sooner would find it still counting blocks, so let that pause pass first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sim::SerialBootloaderFaults quick;
    quick.wakeBaud = 0;
    esc_->SetFaults(quick);
    const auto again = testing::RunProgram([&] {
        std::vector<std::string> arguments = Flash();
        arguments.insert(arguments.begin(), QUILLMAR_CLI_PATH);
        return arguments;
    }());
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(esc_->Complete());
    EXPECT_EQ(esc_->Body(), body_);
}

INSTANTIATE_TEST_SUITE_P(Signals, FlashInterruptTest,
                         ::testing::Values(InterruptCase{SIGINT, 130},
                                           InterruptCase{SIGTERM, 143}));

// A terminal stopped with Ctrl+S while the bar is drawn holds up no block: the ESC, which drops
// a transfer that pauses for a moment, takes the whole image in one transfer meanwhile, and the
// bar goes on once the terminal does (Ctrl+Q).
using FlashStoppedTerminalTest = FlashInterruptTest;
TEST_F(FlashStoppedTerminalTest, TheRunGoesOnWhileTheTerminalIsStopped) {
    CliOnTerminal cli(Flash());
    ASSERT_TRUE(cli.WaitFor("] 3%", std::chrono::seconds(20))) << cli.Screen();
    cli.Type("\x13");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    cli.Type("\x11");
    EXPECT_EQ(cli.Wait(std::chrono::seconds(60)), 0) << cli.Screen();
    EXPECT_TRUE(esc_->Complete());
    EXPECT_EQ(esc_->Body(), body_);
    EXPECT_EQ(esc_->TypeChecks(), 1) << "the transfer was dropped and begun again";
    EXPECT_NE(cli.Screen().find("] 100%"), std::string::npos) << cli.Screen();
}

class ConnectingInterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// Stopped while the ESC stays silent: nothing of the image went out, and the run says so at once
// instead of finishing the attempts.
TEST_P(ConnectingInterruptTest, WhileConnectingNothingWasSent) {
    testing::CliInProcess cli;
    const testing::TempDir dir;
    const std::string body = dir.File("body.raw");
    const std::string image = dir.File("esc.bin");
    testing::WriteFile(body, testing::RandomBytes(16 * 1024, 7));
    ASSERT_EQ(cli.Run({"--simulate", "pack", "--body", body, "-o", image, "--form", "whole-file",
                       "--signature", "Tarvo ESC", "--device-type", "2"})
                  .status,
              0);
    // Stopped once the first attempt has woken the ESC: the lines that say how far the run came
    // reach the screen a moment later, from a thread of their own, so they cannot tell when.
    const int stopper = cli.Clock().AddObserver([&cli](std::uint64_t) {
        const sim::DemoBench* bench = cli.Bench();
        if (bench != nullptr && bench->Esc() != nullptr && bench->Esc()->Wakes() >= 1) {
            cli.Stop(GetParam().signal);
        }
    });

    const auto result = cli.Run(
        {"--simulate", "--simulate-fault", "esc-silent", "flash", image, "--port", "ZE2409000042"});
    cli.Clock().RemoveObserver(stopper);

    EXPECT_EQ(result.status, GetParam().status) << result.errors;
    EXPECT_NE(result.errors.find(
                  "\nquillmar-cli: Interrupted while connecting; nothing of the image was sent.\n"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find("attempt 3/7"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("partial"), std::string::npos) << result.errors;
    EXPECT_EQ(cli.Bench()->Esc()->BlocksAccepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConnectingInterruptTest,
                         ::testing::Values(InterruptCase{SIGINT, 130},
                                           InterruptCase{SIGTERM, 143}));

}  // namespace
}  // namespace quillmar
