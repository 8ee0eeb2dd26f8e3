#include "CliPlatform.h"

#include <algorithm>
#include <memory>

#include "platform/SystemClock.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/DemoBench.h"

namespace quillmar::cli {
namespace {

// The simulated bench runs on the real clock and opens its pseudo-terminals with the real
// serial code. Its bootloaders take the same settings as the tool.
struct SimulatedBench {
    LinuxSerialPortOpener serialPorts;
    sim::DemoBench bench;
    Platform selected = bench.Get();

    SimulatedBench(const Settings& settings, const sim::DemoFaults& faults)
        : bench(serialPorts, settings, faults) {}
};

sim::DemoFaults FaultsByName(const std::vector<std::string>& names) {
    auto named = [&names](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    sim::DemoFaults faults;
    faults.chargerLocked = named("charger-locked");
    faults.escLocked = named("esc-locked");
    faults.escAbsent = named("esc-absent");
    if (named("esc-silent")) {
        faults.escSilentWakes = -1;
    } else if (named("esc-late")) {
        faults.escSilentWakes = 1;
    }
    return faults;
}

struct RealMachine {
    LinuxPlatform platform;
    Platform selected = platform.Get();
};

}  // namespace

const Platform& SelectPlatform(const CliContext& context) {
    if (context.simulate) {
        static SimulatedBench bench(context.LoadSettings(), FaultsByName(context.simulateFaults));
        return bench.selected;
    }
    static RealMachine machine;
    return machine.selected;
}

}  // namespace quillmar::cli
