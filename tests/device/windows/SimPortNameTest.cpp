#include <gtest/gtest.h>

#include <string>

#include "platform/SerialPortName.h"
#include "platform/VirtualClock.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"

namespace quillmar {
namespace {

// The ESC of --simulate is named as Windows names its serial ports, so that nothing the
// programs show on Windows reads like a Linux device node.
TEST(SimPortNameTest, AnEscInMemoryHasAComPortName) {
    VirtualClock clock;
    sim::SimPlatform simulated(clock, testing::RealSerialPorts());
    const std::string port =
        simulated.SerialPorts().PortText(simulated.SerialPorts().AttachInMemory({}));
    EXPECT_TRUE(IsSerialPortName(port)) << port;
    EXPECT_EQ(port.find('/'), std::string::npos) << port;
}

}  // namespace
}  // namespace quillmar
