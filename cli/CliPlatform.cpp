#include "CliPlatform.h"

#include <memory>

#include "platform/SystemClock.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSerialPort.h"
#include "platform/sim/SimPlatform.h"

namespace quillmar::cli {
namespace {

// The simulated bench runs on the real clock and opens its pseudo-terminals with the real
// serial code.
struct SimulatedBench {
    SystemClock clock;
    LinuxSerialPortOpener serialPorts;
    sim::SimPlatform platform{clock, serialPorts};
    Platform selected = platform.Get();

    SimulatedBench() { platform.AttachDemoDevices(); }
};

struct RealMachine {
    LinuxPlatform platform;
    Platform selected = platform.Get();
};

}  // namespace

const Platform& SelectPlatform(const CliContext& context) {
    if (context.simulate) {
        static SimulatedBench bench;
        return bench.selected;
    }
    static RealMachine machine;
    return machine.selected;
}

}  // namespace quillmar::cli
