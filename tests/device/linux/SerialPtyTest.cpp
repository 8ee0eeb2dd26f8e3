// PortChannel on a serial port, through the real Linux serial code, on a pseudo-terminal whose
// other end the test holds.

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "device/PortChannel.h"
#include "platform/DevicelessPlatform.h"
#include "platform/VirtualClock.h"
#include "platform/linux/LinuxSerialPort.h"

namespace quillmar {
namespace {

// Owns the master end, on which the test plays the device while the tool opens the other end by
// its path. It cannot be copied, because two owners would close the same descriptor.
class PseudoTerminal {
public:
    // The other end can be opened only after grantpt and unlockpt have succeeded. If any step
    // fails the path stays empty, which SetUp turns into a failed test. O_NOCTTY keeps the
    // terminal from becoming the controlling terminal of the test process.
    PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char name[128] = {};
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0) {
            path_ = name;
        }
    }
    ~PseudoTerminal() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& Path() const { return path_; }

    void Send(const std::vector<std::uint8_t>& bytes) {
        // A short write counts as a failure too. The assertion leaves only this helper, so the
        // calling test goes on after it.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What arrives from the tool, up to `count` bytes, waiting at most `waitMs` for each part.
    std::vector<std::uint8_t> Receive(std::size_t count, int waitMs = 1000) {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            pollfd entry{master_, POLLIN, 0};
            // Zero means the time ran out and a negative value an error; either way the caller
            // gets the bytes collected so far, and the comparison in the test shows what is
            // lacking.
            if (::poll(&entry, 1, waitMs) <= 0) {
                break;
            }
            std::uint8_t chunk[512];
            // Asking for no more than is still wanted leaves further bytes in the terminal for the
            // next call: for 600 bytes the second read after a full chunk asks for 88.
            const ssize_t got =
                ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

    // The line settings of the terminal, as the tool left them.
    termios2 Line() const {
        // On Linux this request on the master end reports the settings of the other end. The
        // termios2 form carries the speed as a plain number, which is needed for a rate such as
        // 128000 that has no B constant.
        termios2 line{};
        ::ioctl(master_, TCGETS2, &line);
        return line;
    }

private:
    int master_;
    std::string path_;
};

class SerialPtyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(pty_.Path().empty()); }

    // Joins the real serial opener and the virtual clock with parts of the platform that has no
    // devices, so serial access is the only real hardware path in these tests.
    Platform PlatformWithRealSerial() {
        const Platform& none = DevicelessPlatform();
        return Platform{serialPorts_, none.serialPortEnumerator,
                        none.hid,     none.deviceMonitor,
                        clock_,       none.tone};
    }

    // The full range includes the values a terminal may treat specially, such as 0x0D, 0x0A, 0x11
    // and 0x13, as well as those with the top bit set.
    static std::vector<std::uint8_t> EveryByteValue() {
        std::vector<std::uint8_t> bytes(256);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
        return bytes;
    }

    PseudoTerminal pty_;
    // The opener and the clock must be declared before channel_, whose initialiser puts a platform
    // together from them.
    LinuxSerialPortOpener serialPorts_;
    VirtualClock clock_;  // the open's settling pauses cost no time
    PortChannel channel_{PlatformWithRealSerial()};
};

TEST_F(SerialPtyTest, EveryByteValuePassesUnchangedToTheDevice) {
    ASSERT_TRUE(channel_.Open(pty_.Path(), 128000)) << channel_.LastError();
    const std::vector<std::uint8_t> bytes = EveryByteValue();

    ASSERT_TRUE(channel_.Write(bytes.data(), bytes.size())) << channel_.LastError();

    EXPECT_EQ(pty_.Receive(bytes.size()), bytes);
    EXPECT_TRUE(pty_.Receive(1, 50).empty());  // nothing added
}

TEST_F(SerialPtyTest, EveryByteValuePassesUnchangedFromTheDevice) {
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600)) << channel_.LastError();
    const std::vector<std::uint8_t> bytes = EveryByteValue();
    // Sent only after the open, because opening discards whatever was waiting in the terminal.
    pty_.Send(bytes);

    std::vector<std::uint8_t> received(bytes.size());
    ASSERT_TRUE(channel_.Read(received.data(), received.size(), 1000)) << channel_.LastError();

    EXPECT_EQ(received, bytes);
    EXPECT_TRUE(pty_.Receive(1, 50).empty());  // and no echo went back
}

TEST_F(SerialPtyTest, LineIsSetToTheRateAndEightNoneOne) {
    // The same terminal is opened again for each rate, so every round must replace the rate left
    // by the one before.
    for (const std::uint32_t baud : {128000u, 9600u, 115200u}) {
        ASSERT_TRUE(channel_.Open(pty_.Path(), baud)) << channel_.LastError();
        const termios2 line = pty_.Line();
        EXPECT_EQ(line.c_ospeed, baud);
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // With PARENB clear there is no parity bit, and with CSTOPB clear there is one stop bit
        // and not two.
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
        // Any of these would damage binary data on its way in: flow control takes out 0x11 and
        // 0x13, the CR and LF flags translate or drop bytes, and ISTRIP clears the top bit.
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        // ICANON would hold bytes back until a line ends, ECHO would send the device its own
        // bytes, and ISIG would turn bytes such as 0x03 into signals.
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // Output processing could turn a 0x0A in the data into 0x0D 0x0A.
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        channel_.Close();
    }
}

TEST_F(SerialPtyTest, PortIsHeldExclusively) {
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600));
    PortChannel second(PlatformWithRealSerial());

    EXPECT_FALSE(second.Open(pty_.Path(), 9600));
    // The message is checked in full, with the path and the system's text for EBUSY.
    EXPECT_EQ(second.LastError(), "cannot open " + pty_.Path() + ": Device or resource busy");

    channel_.Close();
    EXPECT_TRUE(second.Open(pty_.Path(), 9600)) << second.LastError();
}

TEST_F(SerialPtyTest, OpenDiscardsWhatArrivedBefore) {
    // These three bytes wait in the terminal before the open; if they survived it, the read below
    // would return 0x11.
    pty_.Send({0x11, 0x22, 0x33});
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600));
    pty_.Send({0x44});

    std::uint8_t byte = 0;
    ASSERT_TRUE(channel_.Read(&byte, 1, 1000));
    EXPECT_EQ(byte, 0x44);
}

TEST_F(SerialPtyTest, ReadWithoutReplyFailsAfterItsTimeOutAndLeavesLateBytesAlone) {
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600));
    std::uint8_t abandoned = 0xEE;
    // The wait for bytes on the descriptor takes real time, so it is measured with the steady
    // clock and not with clock_. Only a lower bound is checked, since a busy machine may take
    // longer.
    const auto start = std::chrono::steady_clock::now();

    EXPECT_FALSE(channel_.Read(&abandoned, 1, 200));

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // This byte comes after the read has given up. It must go to the next read, and the value 0xEE
    // would show if it had landed in the old buffer.
    pty_.Send({0x5A});
    std::uint8_t next = 0;
    ASSERT_TRUE(channel_.Read(&next, 1, 1000));
    EXPECT_EQ(next, 0x5A);
    EXPECT_EQ(abandoned, 0xEE);  // the cancelled read never delivered into its buffer
}

TEST_F(SerialPtyTest, AWaitPumpRunsThroughASilentReadAndAReplyStillEndsIt) {
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600));
    int pumps = 0;
    channel_.SetWaitPump([&] {
        // The device answers only after the window has had its events a few times.
        if (++pumps == 5) {
            pty_.Send({0x26});
        }
    });
    std::uint8_t reply = 0;
    ASSERT_TRUE(channel_.Read(&reply, 1, 2000));
    EXPECT_EQ(reply, 0x26);
    // The byte is sent from within the fifth pump, so the read has to notice it before it would
    // pump a sixth time.
    EXPECT_EQ(pumps, 5);

    // Starting at 6 also keeps the pump from sending again, as the counter has passed the 5 it
    // compares with.
    pumps = 6;  // nothing more arrives: the read runs out its whole time, pumping throughout
    EXPECT_FALSE(channel_.Read(&reply, 1, 200));
    // How many slices fit depends on how busy the machine is; that it pumped at all does not.
    EXPECT_GT(pumps, 6);
    EXPECT_NE(channel_.LastError().find("no reply within 200 ms"), std::string::npos)
        << channel_.LastError();
}

// One MiB fills the terminal's buffer and the rest cannot be taken, so the write must give up
// after its own limit of 2000 ms.
TEST_F(SerialPtyTest, WriteThatIsNeverTakenFailsInsteadOfHanging) {
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600));
    // Far more than the terminal buffers while nobody reads the other end.
    const std::vector<std::uint8_t> flood(1 << 20, 0x55);

    EXPECT_FALSE(channel_.Write(flood.data(), flood.size()));
    EXPECT_NE(channel_.LastError().find("not taken within 2000 ms"), std::string::npos)
        << channel_.LastError();
}

TEST_F(SerialPtyTest, RefusesWhatIsNotADevicePath) {
    for (const char* text : {"COM3", "ttyACM0", "", "/nonexistent/ttyX"}) {
        EXPECT_FALSE(channel_.Open(text, 9600)) << text;
        EXPECT_FALSE(channel_.IsOpen());
    }
    // LastError belongs to the last text of the loop, so "/nonexistent/ttyX" has to stay at the
    // end of the list.
    EXPECT_EQ(channel_.LastError(), "cannot open /nonexistent/ttyX: No such file or directory");
}

TEST_F(SerialPtyTest, CloseIsHarmlessTwiceAndAfterAFailedOpen) {
    EXPECT_FALSE(channel_.Open("COM3", 9600));
    channel_.Close();
    ASSERT_TRUE(channel_.Open(pty_.Path(), 9600));
    channel_.Close();
    channel_.Close();

    EXPECT_FALSE(channel_.IsOpen());
    PortChannel again(PlatformWithRealSerial());
    EXPECT_TRUE(again.Open(pty_.Path(), 9600));  // the hold went with the first close
}

}  // namespace
}  // namespace quillmar
