#pragma once

#include <memory>

#include "platform/Platform.h"
#include "settings/Settings.h"
#include "sim/DemoBench.h"

namespace quillmar::cli {

// The devices of this machine, made on first use and kept until the program ends.
const Platform& MachinePlatform();

// The simulated bench as this system serves it: the ESC on a pseudo-terminal opened by the
// machine's own serial code on Linux, in memory on Windows.
std::unique_ptr<sim::DemoBench> MakeDemoBench(const Settings& settings,
                                              const sim::DemoFaults& faults);

}  // namespace quillmar::cli
