#include "upgrade/RestartWatch.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "device/DeviceRows.h"

namespace quillmar {
namespace {

// How often a wait reads the events, and looks at the bus without one.
constexpr std::uint32_t kEventSliceMs = 50;
constexpr std::uint64_t kLookWithEventsMs = 2000;
constexpr std::uint64_t kLookWithoutEventsMs = 250;

bool SameKind(const DeviceEntry& row, const DeviceEntry& own) {
    return row.IsHid() && row.typeText == own.typeText && row.serialText == own.serialText;
}

}  // namespace

RestartWatch::RestartWatch(RunTarget target, std::uint64_t lastBlockMs, RestartBounds bounds,
                           std::string node)
    : target_(std::move(target)),
      lastBlockMs_(lastBlockMs),
      bounds_(bounds),
      knownNode_(std::move(node)) {}

bool RestartWatch::AtItsSocket(const DeviceEntry& row) const {
    return !target_.device.location.empty() && row.location == target_.device.location;
}

void RestartWatch::Leave(std::string how) {
    if (!left_) {
        left_ = true;
        leftHow_ = std::move(how);
    }
}

void RestartWatch::Saw(const DeviceEvent& event) {
    if (!listed_ || back_) {
        return;
    }
    const bool ownNode = !ownNode_.empty() && event.node == ownNode_;
    const bool ownSocket =
        !target_.device.location.empty() && event.location == target_.device.location;
    if (event.change == DeviceChange::Removal) {
        if (ownNode || (ownSocket && left_)) {
            Leave("its node " + event.node + " was removed");
        } else if (before_.contains(event.node)) {
            goneNodes_.insert(event.node);
        }
    } else if (event.change == DeviceChange::Arrival && ownSocket && !ownNode) {
        // Another node that arrives at its socket is the device back from a restart. Its own
        // node arriving says nothing: that is how it came before its last block.
        Leave("a new node " + event.node + " arrived at its socket");
    }
}

void RestartWatch::Saw(std::span<const DeviceEntry> hidRows) {
    if (back_) {
        return;
    }
    const DeviceEntry& own = target_.device;
    if (!listed_) {
        listed_ = true;
        for (const DeviceEntry& row : hidRows) {
            before_.insert(row.node);
        }
        // Where it is now: on the node the run had open, else at its socket, or, where the
        // system gives none, by the run's rule.
        const auto mine = std::find_if(hidRows.begin(), hidRows.end(), [&](const DeviceEntry& row) {
            if (!knownNode_.empty()) {
                return row.node == knownNode_;
            }
            return own.location.empty()
                       ? FindRunDevice(target_.rule, own, std::span(&row, 1)).rows.size() == 1
                       : AtItsSocket(row) && SameKind(row, own);
        });
        if (mine == hidRows.end()) {
            Leave("it was no longer listed after its last block");
        } else {
            ownNode_ = mine->node;
        }
        return;
    }
    std::set<std::string> now;
    for (const DeviceEntry& row : hidRows) {
        now.insert(row.node);
    }
    for (const std::string& node : before_) {
        if (!now.contains(node)) {
            if (node == ownNode_) {
                Leave("it was not listed");
            } else {
                goneNodes_.insert(node);
            }
        }
    }
    if (!ownNode_.empty() && !left_) {
        const auto atSocket =
            std::find_if(hidRows.begin(), hidRows.end(),
                         [this](const DeviceEntry& row) { return AtItsSocket(row); });
        if (atSocket != hidRows.end() && atSocket->node != ownNode_) {
            Leave("a new node " + atSocket->node + " is at its socket");
        }
    }
    if (!left_) {
        return;
    }
    std::vector<const DeviceEntry*> candidates;
    for (const DeviceEntry& row : hidRows) {
        if (!SameKind(row, own)) {
            continue;
        }
        if (!own.location.empty()) {
            if (AtItsSocket(row)) {
                candidates.push_back(&row);
            } else if (!own.serialText.empty() && row.location != own.location) {
                elsewhere_ = row.portText + " at " + row.location;
            }
            continue;
        }
        const bool newNode =
            !before_.contains(row.node) || row.node == ownNode_ || goneNodes_.contains(row.node);
        if (newNode) {
            candidates.push_back(&row);
        }
    }
    if (candidates.empty()) {
        return;
    }
    if (own.location.empty()) {
        // Known by what was seen: one new node like it, and every other device still there.
        if (candidates.size() > 1 || !goneNodes_.empty()) {
            doubt_ = std::to_string(candidates.size()) + " device(s) like it came back while " +
                     std::to_string(goneNodes_.size()) +
                     " other device(s) left, and the system gives no sockets to tell them apart";
            return;
        }
    } else if (candidates.size() > 1) {
        doubt_ = std::to_string(candidates.size()) + " devices like it are at its socket " +
                 own.location;
        return;
    }
    back_ = *candidates.front();
}

std::optional<RestartResult> RestartWatch::Ending(std::uint64_t nowMs) const {
    const std::uint64_t waited = nowMs - std::min(nowMs, lastBlockMs_);
    if (back_) {
        return RestartResult{RestartEnding::Back, {}, *back_, nowMs};
    }
    if (!doubt_.empty()) {
        return RestartResult{RestartEnding::InDoubt, doubt_, {}, nowMs};
    }
    if (!left_ && waited >= std::min(bounds_.leaveMs, bounds_.comeBackMs)) {
        return RestartResult{RestartEnding::NeverLeft,
                             target_.Describe() + " was still listed as it was " + SecondsText(waited) +
                                 " s after its last block",
                             {},
                             nowMs};
    }
    if (left_ && waited >= bounds_.comeBackMs) {
        std::string detail =
            target_.Describe() + " left the bus (" + leftHow_ + ") and was not " +
            (target_.device.location.empty() ? std::string("listed again")
                                             : "back at its socket " + target_.device.location);
        if (!elsewhere_.empty()) {
            detail += "; a device with its serial number came back as " + elsewhere_;
        }
        return RestartResult{RestartEnding::NotBack, detail, {}, nowMs};
    }
    return std::nullopt;
}

std::string RestartMessage(RestartEnding ending, std::uint64_t comeBackMs) {
    switch (ending) {
        case RestartEnding::Back:
            break;
        case RestartEnding::NeverLeft:
            return FailureMessage(RunFailure::DidNotRestart, RunProtocol::Hid);
        case RestartEnding::NotBack:
            return FailureMessage(RunFailure::NotBackAfterWrite, RunProtocol::Hid, comeBackMs);
        case RestartEnding::InDoubt:
            return FailureMessage(RunFailure::RestartInDoubt, RunProtocol::Hid);
        case RestartEnding::Stopped:
            return "Interrupted while waiting for the device to come back; the image was written.";
    }
    return {};
}

RestartResult AwaitRestart(const Platform& platform, const RunTarget& target,
                           std::uint64_t lastBlockMs, RestartBounds bounds,
                           const RestartWaitHooks& hooks, const std::string& node) {
    Clock& clock = platform.clock;
    RestartWatch watch(target, lastBlockMs, bounds, node);
    auto takeEvents = [&hooks] {
        return hooks.takeEvents ? hooks.takeEvents() : std::vector<DeviceEvent>{};
    };
    // What happened before the last block (the restart after the type check) is not this one.
    takeEvents();
    const auto look = [&platform, &watch] {
        // A listing that failed shows nothing of the bus, least of all that the device left.
        if (const std::optional<std::vector<DeviceEntry>> rows = TryListHidRows(platform)) {
            watch.Saw(*rows);
        }
    };
    look();
    const std::uint64_t lookEveryMs =
        platform.deviceMonitor.EventsArrive() ? kLookWithEventsMs : kLookWithoutEventsMs;
    std::uint64_t nextLookMs = clock.NowMs() + lookEveryMs;
    for (;;) {
        const std::uint64_t now = clock.NowMs();
        if (std::optional<RestartResult> ended = watch.Ending(now)) {
            return *ended;
        }
        if (hooks.stopRequested && hooks.stopRequested()) {
            return RestartResult{RestartEnding::Stopped,
                                 "stopped while waiting for the device to come back",
                                 {},
                                 now};
        }
        const std::vector<DeviceEvent> events = takeEvents();
        for (const DeviceEvent& event : events) {
            watch.Saw(event);
        }
        if (!events.empty() || now >= nextLookMs) {
            look();
            nextLookMs = clock.NowMs() + lookEveryMs;
            continue;  // what the listing showed is judged before any further wait
        }
        clock.SleepMs(kEventSliceMs);
    }
}

void RecordRestart(RunOutcome& outcome, const RestartResult& result, std::uint64_t lastBlockMs,
                   const RestartBounds& bounds) {
    outcome.elapsedMs += result.endedMs - std::min(result.endedMs, lastBlockMs);
    switch (result.ending) {
        case RestartEnding::Back:
            outcome.phase = RunPhase::Completion;
            return;
        case RestartEnding::NeverLeft:
            outcome.failure = RunFailure::DidNotRestart;
            break;
        case RestartEnding::NotBack:
            outcome.failure = RunFailure::NotBackAfterWrite;
            break;
        case RestartEnding::InDoubt:
            outcome.failure = RunFailure::RestartInDoubt;
            break;
        case RestartEnding::Stopped:
            outcome.failure = RunFailure::Stopped;
            break;
    }
    outcome.code = 0;
    outcome.message = RestartMessage(result.ending, bounds.comeBackMs);
    outcome.detail = "the whole image was written (" + std::to_string(outcome.blocksSent) + " of " +
                     std::to_string(outcome.blocks) + " blocks); " + result.detail;
}

RestartResult AwaitRestartOf(const Platform& platform, RunOutcome& outcome, const RunTarget& target,
                             RestartBounds bounds, const RestartWaitHooks& hooks) {
    if (!outcome.Written() || !target.IsHid()) {
        return RestartResult{RestartEnding::Back, {}, {}, platform.clock.NowMs()};
    }
    const std::uint64_t lastBlockMs = platform.clock.NowMs();
    RestartResult result = AwaitRestart(platform, target, lastBlockMs, bounds, hooks, outcome.node);
    RecordRestart(outcome, result, lastBlockMs, bounds);
    return result;
}

}  // namespace quillmar
