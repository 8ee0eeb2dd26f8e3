#pragma once

#include <optional>

#include "CliContext.h"
#include "TracingPlatform.h"
#include "platform/Platform.h"

namespace quillmar::cli {

// The devices the options select: the machine's own, or with --simulate the simulated bench
// (a charger on HID and an ESC on a pseudo-terminal) with the faults --simulate-fault names:
// the host's, or one made on first use and kept until the program ends.
const Platform& SelectPlatform(const CliContext& context);

// The devices a command that writes runs on: those SelectPlatform selects, under --trace with
// every exchange written to the run's stderr.
class RunPlatform {
public:
    explicit RunPlatform(const CliContext& context);
    RunPlatform(const RunPlatform&) = delete;
    RunPlatform& operator=(const RunPlatform&) = delete;

    const Platform& Get() const { return tracing_ ? tracing_->Get() : selected_; }

private:
    const Platform& selected_;
    std::optional<TracingPlatform> tracing_;
};

// The names --simulate-fault takes.
inline constexpr const char* kSimulatedFaultNames[] = {
    "charger-locked", "esc-locked",   "esc-absent",    "esc-late",
    "esc-silent",     "charger-gone", "charger-stays", "charger-slow", "charger-flash-fails"};

}  // namespace quillmar::cli
