#include "CliPlatform.h"

#include <memory>

#include "platform/SystemClock.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSerialPort.h"
#include "platform/sim/DemoBench.h"

namespace quillmar::cli {
namespace {

// The simulated bench runs on the real clock and opens its pseudo-terminals with the real
// serial code. Its bootloaders take the same settings as the tool.
struct SimulatedBench {
    LinuxSerialPortOpener serialPorts;
    sim::DemoBench bench;
    Platform selected = bench.Get();

    explicit SimulatedBench(const Settings& settings) : bench(serialPorts, settings) {}
};

struct RealMachine {
    LinuxPlatform platform;
    Platform selected = platform.Get();
};

}  // namespace

const Platform& SelectPlatform(const CliContext& context) {
    if (context.simulate) {
        static SimulatedBench bench(context.LoadSettings());
        return bench.selected;
    }
    static RealMachine machine;
    return machine.selected;
}

}  // namespace quillmar::cli
