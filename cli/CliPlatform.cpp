#include "CliPlatform.h"

#include <algorithm>
#include <memory>

#include "SystemPlatform.h"
#include "sim/DemoBench.h"

namespace quillmar::cli {
namespace {

sim::DemoFaults FaultsByName(const std::vector<std::string>& names) {
    auto named = [&names](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    sim::DemoFaults faults;
    faults.chargerLocked = named("charger-locked");
    faults.escLocked = named("esc-locked");
    faults.escAbsent = named("esc-absent");
    faults.chargerGone = named("charger-gone");
    faults.chargerStays = named("charger-stays");
    faults.chargerSlow = named("charger-slow");
    faults.chargerFlashFails = named("charger-flash-fails");
    if (named("esc-silent")) {
        faults.escSilentWakes = -1;
    } else if (named("esc-late")) {
        faults.escSilentWakes = 1;
    }
    return faults;
}

}  // namespace

const Platform& SelectPlatform(const CliContext& context) {
    if (context.simulate && context.host.simulatedBench) {
        return context.host.simulatedBench(context.LoadSettings(),
                                           FaultsByName(context.simulateFaults));
    }
    if (context.simulate) {
        // The bench runs on the real clock; its bootloaders take the same settings as the tool.
        static const std::unique_ptr<sim::DemoBench> bench =
            MakeDemoBench(context.LoadSettings(), FaultsByName(context.simulateFaults));
        static const Platform selected = bench->Get();
        return selected;
    }
    return MachinePlatform();
}

RunPlatform::RunPlatform(const CliContext& context) : selected_(SelectPlatform(context)) {
    if (context.trace) {
        tracing_.emplace(selected_, context.Err());
    }
}

}  // namespace quillmar::cli
