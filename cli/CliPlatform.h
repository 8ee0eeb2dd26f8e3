#pragma once

#include "CliContext.h"
#include "platform/Platform.h"

namespace quillmar::cli {

// The devices the options select: the machine's own, or with --simulate the simulated bench
// (a charger on HID and an ESC on a pseudo-terminal). Made on first use and kept until the
// program ends.
const Platform& SelectPlatform(const CliContext& context);

}  // namespace quillmar::cli
