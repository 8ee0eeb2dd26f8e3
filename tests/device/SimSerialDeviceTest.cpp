/*
 * Checks that a serial device simulated in memory spends virtual time on a read, holds its port
 * for one channel and sees the line rate of the open. The fixture's handler answers with
 * complements, which gives each exchange a known result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/PortChannel.h"
#include "device/SimSerialFixture.h"
#include "platform/VirtualClock.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"

namespace quillmar {
namespace {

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
    // A timed-out read must leave the port usable, so a further exchange has to bring 0xF0, the
    // complement of 0x0F.
    ASSERT_TRUE(channel_.Write(&sent, 1));
    ASSERT_TRUE(channel_.Read(reply, 1, 1000));
    EXPECT_EQ(reply[0], 0xF0);
}

}  // namespace
}  // namespace quillmar
