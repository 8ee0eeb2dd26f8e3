#include <gtest/gtest.h>

#include "device/SimSerialFixture.h"

namespace quillmar {
namespace {

TEST_F(SimSerialDeviceTest, DeviceOnAPseudoTerminalSeesTheBytesAndTheLineRate) {
    const int id = sim_.SerialPorts().AttachPty(sim::SimSerialIdentity{}, esc_);
    const std::string port = sim_.SerialPorts().PortText(id);
    ASSERT_TRUE(port.starts_with("/dev/pts/")) << port;
    ASSERT_TRUE(channel_.Open(port, 128000)) << channel_.LastError();

    // Carriage return, line feed and the flow control bytes 0x11 and 0x13 are values that a
    // terminal not set to raw mode would translate or swallow.
    const std::vector<std::uint8_t> sent{0x3A, 0x0D, 0x0A, 0x11, 0x13};
    ASSERT_TRUE(channel_.Write(sent.data(), sent.size()));
    std::vector<std::uint8_t> reply(sent.size());
    ASSERT_TRUE(channel_.Read(reply.data(), reply.size(), 2000)) << channel_.LastError();

    // The handler logs bytes before it queues their answers, so once the whole reply has been read
    // the log is complete.
    EXPECT_EQ(esc_->Received(), sent);
    EXPECT_EQ(esc_->LineBaud(), 128000u);
    // Each byte is the complement of the one sent: 0x3A gives 0xC5 and 0x13 gives 0xEC.
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0xC5, 0xF2, 0xF5, 0xEE, 0xEC}));
}

TEST_F(SimSerialDeviceTest, DeviceThatLeavesFailsTheOpenPort) {
    const int id = sim_.SerialPorts().AttachPty(sim::SimSerialIdentity{}, esc_);
    ASSERT_TRUE(channel_.Open(sim_.SerialPorts().PortText(id), 9600));

    sim_.SerialPorts().Detach(id);

    std::uint8_t byte = 0;
    EXPECT_FALSE(channel_.Read(&byte, 1, 1000));
    EXPECT_TRUE(sim_.SerialPorts().Enumerate().empty());
    std::vector<DeviceChange> kinds;
    for (const DeviceEvent& event : sim_.Monitor().TakeChanges()) {
        kinds.push_back(event.change);
    }
    EXPECT_EQ(kinds, (std::vector<DeviceChange>{DeviceChange::Arrival, DeviceChange::Removal}));
}

}  // namespace
}  // namespace quillmar
