#pragma once

#include "CliContext.h"
#include "platform/Platform.h"

namespace quillmar::cli {

// The devices the options select: the machine's own, or with --simulate the simulated bench
// (a charger on HID and an ESC on a pseudo-terminal) with the faults --simulate-fault names:
// the host's, or one made on first use and kept until the program ends.
const Platform& SelectPlatform(const CliContext& context);

// The names --simulate-fault takes.
inline constexpr const char* kSimulatedFaultNames[] = {
    "charger-locked", "esc-locked",   "esc-absent",    "esc-late",
    "esc-silent",     "charger-gone", "charger-stays", "charger-slow"};

}  // namespace quillmar::cli
