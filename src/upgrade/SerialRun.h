#pragma once

#include <cstdint>

#include "image/FirmwareImage.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "upgrade/RunHost.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/RunTarget.h"

namespace quillmar {

// One serial Update run: the type check at 9600 baud, the wake sequence, the length block and
// the body in 16-byte blocks, with up to six retries of the whole exchange. It writes `image`
// (the run's own copy, in the whole-file form) into the port of `target` and no other, and
// returns what happened.
class SerialRun {
public:
    SerialRun(const Platform& platform, RunHost& host, const Settings& settings);

    RunOutcome Run(const FirmwareImage& image, const RunTarget& target, std::uint64_t startMs = 0);

    static constexpr int kAttempts = 7;

private:
    const Platform& platform_;
    RunHost& host_;
    const Settings& settings_;
};

}  // namespace quillmar
