#include "upgrade/ReturnWatch.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "device/DeviceRows.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kLookEveryMs = 500;
constexpr std::uint32_t kStopSliceMs = 50;

}  // namespace

std::optional<ReturnWatchResult> LookForReturn(const RunTarget& target,
                                               std::span<const DeviceEntry> rows) {
    const DeviceEntry& own = target.device;
    if (!own.serialText.empty()) {
        const auto carriers = std::count_if(rows.begin(), rows.end(), [&own](const auto& row) {
            return row.serialText == own.serialText;
        });
        if (carriers == 1) {
            return ReturnWatchResult{ReturnResult::CameBack, {}};
        }
        if (carriers > 1) {
            return ReturnWatchResult{ReturnResult::CannotTellApart,
                                     std::to_string(carriers) + " devices carry serial number " +
                                         own.serialText +
                                         ", so none of them can be told to be the one written"};
        }
        return std::nullopt;
    }
    const bool listed = std::find(rows.begin(), rows.end(), own) != rows.end();
    if (!listed) {
        return std::nullopt;
    }
    for (const DeviceEntry& row : rows) {
        if (row.serialText.empty() && row != own) {
            return ReturnWatchResult{ReturnResult::CannotTellApart,
                                     "the device gives no serial number and " + row.portText +
                                         " (" + row.typeText +
                                         ") gives none either: the device on " + own.portText +
                                         " cannot be told to be the one written"};
        }
    }
    return ReturnWatchResult{ReturnResult::CameBack, {}};
}

std::string ReturnMessage(ReturnResult result, std::uint64_t timeoutMs) {
    switch (result) {
        case ReturnResult::CameBack:
            break;
        case ReturnResult::TimedOut: {
            std::ostringstream seconds;
            seconds << static_cast<double>(timeoutMs) / 1000;
            return "The device did not come back within " + seconds.str() + " s";
        }
        case ReturnResult::Stopped:
            return "Interrupted while waiting for the device to come back; the image was written.";
        case ReturnResult::CannotTellApart:
            return "The image was written, but the device cannot be told apart after its restart";
    }
    return {};
}

ReturnWatchResult AwaitReturn(const Platform& platform, const RunTarget& target,
                              std::uint64_t timeoutMs, const std::function<bool()>& stopRequested) {
    Clock& clock = platform.clock;
    const std::uint64_t deadline = clock.NowMs() + timeoutMs;
    for (;;) {
        if (stopRequested && stopRequested()) {
            return {ReturnResult::Stopped, "stopped while waiting for the device to come back"};
        }
        std::optional<ReturnWatchResult> seen = LookForReturn(target, ListHidRows(platform));
        if (seen && seen->result == ReturnResult::CannotTellApart) {
            clock.SleepMs(kLookEveryMs);
            if (std::optional<ReturnWatchResult> again =
                    LookForReturn(target, ListHidRows(platform));
                again && again->result == ReturnResult::CameBack) {
                seen = again;
            }
        }
        if (seen) {
            return *seen;
        }
        const std::uint64_t now = clock.NowMs();
        if (now >= deadline) {
            return {ReturnResult::TimedOut, target.Describe() + " was not listed again"};
        }
        // The next look, in slices that a stop cuts short.
        const std::uint64_t next = std::min(deadline, now + kLookEveryMs);
        while (clock.NowMs() < next && !(stopRequested && stopRequested())) {
            clock.SleepMs(static_cast<std::uint32_t>(
                std::min<std::uint64_t>(next - clock.NowMs(), kStopSliceMs)));
        }
    }
}

}  // namespace quillmar
