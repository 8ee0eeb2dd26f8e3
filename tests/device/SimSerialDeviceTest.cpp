#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "device/PortChannel.h"
#include "platform/VirtualClock.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/SimPlatform.h"

namespace quillmar {
namespace {

// Keeps what the tool sent and the line rate it came at; answers each byte with its complement.
class ComplementHandler : public SimSerialHandler {
public:
    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t lineBaud) override {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), bytes.begin(), bytes.end());
        lineBaud_ = lineBaud;
        for (const std::uint8_t byte : bytes) {
            pending_.push_back(static_cast<std::uint8_t>(~byte));
        }
    }
    std::vector<std::uint8_t> TakeReply() override {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> reply;
        reply.swap(pending_);
        return reply;
    }

    std::vector<std::uint8_t> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::uint32_t LineBaud() {
        std::lock_guard lock(mutex_);
        return lineBaud_;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> pending_;
    std::uint32_t lineBaud_ = 0;
};

class SimSerialDeviceTest : public ::testing::Test {
protected:
    VirtualClock clock_;
    LinuxSerialPortOpener realPorts_;
    sim::SimPlatform sim_{clock_, realPorts_};
    std::shared_ptr<ComplementHandler> esc_ = std::make_shared<ComplementHandler>();
    PortChannel channel_{sim_.Get()};
};

TEST_F(SimSerialDeviceTest, DeviceOnAPseudoTerminalSeesTheBytesAndTheLineRate) {
    const int id = sim_.SerialPorts().AttachPty(sim::SimSerialIdentity{}, esc_);
    const std::string port = sim_.SerialPorts().PortText(id);
    ASSERT_TRUE(port.starts_with("/dev/pts/")) << port;
    ASSERT_TRUE(channel_.Open(port, 128000)) << channel_.LastError();

    const std::vector<std::uint8_t> sent{0x3A, 0x0D, 0x0A, 0x11, 0x13};
    ASSERT_TRUE(channel_.Write(sent.data(), sent.size()));
    std::vector<std::uint8_t> reply(sent.size());
    ASSERT_TRUE(channel_.Read(reply.data(), reply.size(), 2000)) << channel_.LastError();

    EXPECT_EQ(esc_->Received(), sent);
    EXPECT_EQ(esc_->LineBaud(), 128000u);
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0xC5, 0xF2, 0xF5, 0xEE, 0xEC}));
}

TEST_F(SimSerialDeviceTest, DeviceThatLeavesFailsTheOpenPort) {
    const int id = sim_.SerialPorts().AttachPty(sim::SimSerialIdentity{}, esc_);
    ASSERT_TRUE(channel_.Open(sim_.SerialPorts().PortText(id), 9600));

    sim_.SerialPorts().Detach(id);

    std::uint8_t byte = 0;
    EXPECT_FALSE(channel_.Read(&byte, 1, 1000));
    EXPECT_TRUE(sim_.SerialPorts().Enumerate().empty());
    EXPECT_EQ(sim_.Monitor().TakeChanges(),
              (std::vector<DeviceChange>{DeviceChange::Arrival, DeviceChange::Removal}));
}

TEST_F(SimSerialDeviceTest, DeviceInMemoryWaitsOnTheVirtualClock) {
    const int id = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{}, esc_);
    ASSERT_TRUE(channel_.Open(sim_.SerialPorts().PortText(id), 128000));
    PortChannel second(sim_.Get());
    EXPECT_FALSE(second.Open(sim_.SerialPorts().PortText(id), 9600));  // held exclusively

    const std::uint8_t sent = 0x0F;
    ASSERT_TRUE(channel_.Write(&sent, 1));
    std::uint8_t reply[2] = {};
    const std::uint64_t start = clock_.NowMs();

    EXPECT_FALSE(channel_.Read(reply, 2, 1000));  // one byte comes, the second never

    EXPECT_EQ(clock_.NowMs() - start, 1000u);
    EXPECT_EQ(esc_->LineBaud(), 128000u);
    ASSERT_TRUE(channel_.Write(&sent, 1));
    ASSERT_TRUE(channel_.Read(reply, 1, 1000));
    EXPECT_EQ(reply[0], 0xF0);
}

}  // namespace
}  // namespace quillmar
