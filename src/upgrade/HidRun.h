#pragma once

#include <cstdint>

#include "image/FirmwareImage.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "upgrade/ChallengeSource.h"
#include "upgrade/RunHost.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/RunTarget.h"

namespace quillmar {

// One HID Update run: the type check, the reconnect waits, start and answer, and the body in
// 64-byte blocks, with one retry of the whole exchange. It writes `image` (the run's own copy)
// into `target` and no other device, and returns what happened. A written device restarts into
// its new firmware; waiting for it to come back is the caller's (the completion watch).
class HidRun {
public:
    HidRun(const Platform& platform, RunHost& host, const Settings& settings,
           ChallengeSource& challenges);

    // `startMs`: the clock reading the elapsed time counts from (the caller may have read the
    // image before); 0 for the start of this call.
    RunOutcome Run(const FirmwareImage& image, const RunTarget& target, std::uint64_t startMs = 0);

private:
    const Platform& platform_;
    RunHost& host_;
    const Settings& settings_;
    ChallengeSource& challenges_;
};

}  // namespace quillmar
