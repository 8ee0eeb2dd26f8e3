/*
 * Creates the Windows platform once, on first use, and makes a new demo bench for each call.
 */
#include "SystemPlatform.h"

#include "platform/windows/WindowsPlatform.h"

namespace quillmar::cli {

const Platform& MachinePlatform() {
    // Declared before selected, so it is destroyed after it.
    static WindowsPlatform machine;
    static const Platform selected = machine.Get();
    return selected;
}

std::unique_ptr<sim::DemoBench> MakeDemoBench(const Settings& settings,
                                              const sim::DemoFaults& faults) {
    return std::make_unique<sim::DemoBench>(settings, faults);
}

}  // namespace quillmar::cli
