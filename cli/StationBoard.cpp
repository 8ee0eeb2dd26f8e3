#include "StationBoard.h"

#include <algorithm>

#include "TallyText.h"
#include "app/TextEncoding.h"

namespace quillmar::cli {
namespace {

constexpr std::size_t kKeptNotes = 5;
constexpr double kMsPerHour = 3600.0 * 1000;

const char* StateName(StationBoard::SlotState state) {
    switch (state) {
        case StationBoard::SlotState::Empty:
            return "empty";
        case StationBoard::SlotState::NotForJob:
            return "other";
        case StationBoard::SlotState::Connecting:
            return "connecting";
        case StationBoard::SlotState::Writing:
            return "writing";
        case StationBoard::SlotState::AwaitingReturn:
            return "waiting for the restart";
        case StationBoard::SlotState::Passed:
            return "pass";
        case StationBoard::SlotState::Failed:
            return "fail";
        case StationBoard::SlotState::Refused:
            return "refused";
    }
    return "";
}

// Goes through RecordLine, so that a unit has the same fields here as in the record, with one
// place to change them.
nlohmann::json RecordJson(const UnitRecord& unit) {
    return nlohmann::json::parse(RecordLine(unit));
}

}  // namespace

StationBoard::StationBoard(Clock& clock, std::string station, Image image, StationSlots slots)
    : clock_(clock),
      station_(std::move(station)),
      image_(std::move(image)),
      startMs_(clock.NowMs()),
      fixture_(std::move(slots)) {
    for (const StationSlots::Named& named : fixture_.NamedSlots()) {
        Slot& slot = slots_[named.name];
        slot.name = named.name;
        slot.location = named.location;
        slot.state = SlotState::Empty;
    }
}

StationBoard::Slot& StationBoard::SlotOf(const DeviceEntry& device) {
    const std::string name = TextToUtf8(fixture_.NameOf(device));
    Slot& slot = slots_[name];
    slot.name = name;
    slot.location = TextToUtf8(device.location);
    slot.port = TextToUtf8(device.portText);
    return slot;
}

// Call it with mutex_ held and after the change is made: WaitForChange tests the version under the
// same mutex, so a waiting board cannot miss the step.
void StationBoard::Changed() {
    ++version_;
    changed_.notify_all();
}

void StationBoard::Started(const DeviceEntry& device) {
    const std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(device);
    Slot fresh;
    fresh.name = slot.name;
    fresh.location = slot.location;
    fresh.port = slot.port;
    fresh.units = slot.units;
    fresh.passedRuns = slot.passedRuns;
    fresh.failedRuns = slot.failedRuns;
    fresh.refusedRuns = slot.refusedRuns;
    fresh.firstPassYield = slot.firstPassYield;
    fresh.serial = TextToUtf8(device.serialText);
    fresh.type = TextToUtf8(device.typeText);
    fresh.startMs = clock_.NowMs();
    slot = std::move(fresh);
    // A new unit on the slot: its last failure has been dealt with.
    std::erase_if(failures_, [&slot](const UnitRecord& unit) { return unit.slot == slot.name; });
    Changed();
}

void StationBoard::Connecting(const DeviceEntry& device, int attempt, int attempts) {
    const std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(device);
    slot.state = SlotState::Connecting;
    slot.attempt = attempt;
    slot.attempts = attempts;
    Changed();
}

void StationBoard::Progress(const DeviceEntry& device, int percent) {
    const std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(device);
    slot.state = SlotState::Writing;
    slot.percent = percent;
    Changed();
}

void StationBoard::AwaitingReturn(const DeviceEntry& device) {
    const std::lock_guard lock(mutex_);
    SlotOf(device).state = SlotState::AwaitingReturn;
    Changed();
}

void StationBoard::NotForJob(const DeviceEntry& device) {
    const std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(device);
    slot.state = SlotState::NotForJob;
    slot.serial = TextToUtf8(device.serialText);
    slot.type = TextToUtf8(device.typeText);
    slot.message.clear();
    slot.detail.clear();
    Changed();
}

void StationBoard::Paused(const std::string& why, bool failures) {
    const std::lock_guard lock(mutex_);
    paused_ = why;
    pausedByFailures_ = failures;
    Changed();
}

void StationBoard::Resumed() {
    const std::lock_guard lock(mutex_);
    paused_.clear();
    pausedByFailures_ = false;
    Changed();
}

void StationBoard::Ended(const UnitRecord& unit) {
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[unit.slot];
    slot.name = unit.slot;
    slot.location = unit.location;
    slot.port = unit.port;
    slot.serial = unit.serial;
    slot.type = unit.type;
    slot.state = unit.passed    ? SlotState::Passed
                 : unit.refused ? SlotState::Refused
                                : SlotState::Failed;
    slot.endMs = clock_.NowMs();
    slot.message = unit.passed ? std::string() : unit.message;
    slot.detail = unit.passed ? std::string() : unit.detail;
    slot.partialImage = unit.partialImage;
    UnitTally& slotTally = slotTallies_.try_emplace(unit.slot, false).first->second;
    slotTally.Add(unit);
    slot.units = slotTally.Units();
    slot.passedRuns = slotTally.Passed();
    slot.failedRuns = slotTally.Failed();
    slot.refusedRuns = slotTally.Refused();
    slot.firstPassYield = slotTally.FirstPassYield();
    tally_.Add(unit);
    endedMs_.push_back(clock_.NowMs());
    while (static_cast<double>(endedMs_.back() - endedMs_.front()) > kMsPerHour) {
        endedMs_.pop_front();
    }
    lastUnits_.push_back(unit);
    if (lastUnits_.size() > kLastUnits) {
        lastUnits_.pop_front();
    }
    if (!unit.passed && !unit.refused) {
        failures_.push_back(unit);
        if (failures_.size() > kShownFailures) {
            failures_.erase(failures_.begin());
        }
    }
    Changed();
}

void StationBoard::Note(const std::string& text) {
    const std::lock_guard lock(mutex_);
    notes_.push_back(text);
    if (notes_.size() > kKeptNotes) {
        notes_.pop_front();
    }
    Changed();
}

void StationBoard::Stopping() {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    Changed();
}

void StationBoard::RecordWaiting(int units) {
    const std::lock_guard lock(mutex_);
    // Only a different number counts as a change, so repeated reports of the same backlog do not
    // wake the boards.
    if (units != recordWaiting_) {
        recordWaiting_ = units;
        Changed();
    }
}

void StationBoard::Finished() {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    Changed();
}

StationBoard::View StationBoard::Take() const {
    const std::lock_guard lock(mutex_);
    View view;
    view.station = station_;
    view.image = image_;
    view.nowMs = clock_.NowMs();
    view.elapsedMs = view.nowMs - startMs_;
    const auto add = [&view](const Slot& slot) {
        view.slots.push_back(slot);
        if (!slot.Ended() && slot.HasUnit()) {
            ++view.inProgress;
        }
    };
    for (const StationSlots::Named& named : fixture_.NamedSlots()) {
        add(slots_.at(named.name));
    }
    for (const auto& entry : slots_) {
        const auto& named = fixture_.NamedSlots();
        const std::string& name = entry.first;
        if (std::none_of(named.begin(), named.end(),
                         [&name](const StationSlots::Named& n) { return n.name == name; })) {
            add(entry.second);
        }
    }
    view.passed = tally_.Passed();
    view.failed = tally_.Failed();
    view.refused = tally_.Refused();
    view.units = tally_.Units();
    view.firstPassYield = tally_.FirstPassYield();
    const auto lastHour =
        std::count_if(endedMs_.begin(), endedMs_.end(), [&view](std::uint64_t endedMs) {
            return static_cast<double>(view.nowMs - endedMs) <= kMsPerHour;
        });
    if (!endedMs_.empty() && view.elapsedMs >= kRateAfterMs) {
        // Over the last hour, or over the time run when that is shorter.
        const double windowMs =
            std::min(static_cast<double>(view.elapsedMs), static_cast<double>(kMsPerHour));
        view.unitsPerHour = static_cast<double>(lastHour) * kMsPerHour / windowMs;
    }
    view.lastUnits = lastUnits_;
    view.failures = failures_;
    view.notes = notes_;
    view.recordWaiting = recordWaiting_;
    view.stopping = stopping_;
    view.finished = finished_;
    view.paused = paused_;
    view.pausedByFailures = pausedByFailures_;
    view.version = version_;
    return view;
}

std::uint64_t StationBoard::WaitForChange(std::uint64_t seen, std::uint64_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return version_ != seen; });
    return version_;
}

std::string SlotStateText(const StationBoard::Slot& slot) {
    switch (slot.state) {
        case StationBoard::SlotState::Empty:
            return "empty";
        case StationBoard::SlotState::NotForJob:
            return "not for this job";
        case StationBoard::SlotState::Connecting:
            return slot.attempts > 0
                       ? "power the ESC now (attempt " + std::to_string(slot.attempt) + "/" +
                             std::to_string(slot.attempts) + ")"
                       : "connecting";
        case StationBoard::SlotState::Writing:
            return "writing " + std::to_string(slot.percent) + " %";
        case StationBoard::SlotState::AwaitingReturn:
            return "waiting for the restart";
        case StationBoard::SlotState::Passed:
            return "PASS";
        case StationBoard::SlotState::Failed:
            return "FAIL";
        case StationBoard::SlotState::Refused:
            return "REFUSED: the image is not for this device";
    }
    return {};
}

std::string SlotAction(const StationBoard::Slot& slot) {
    if (slot.state == StationBoard::SlotState::Connecting && slot.attempts > 0) {
        return "power the ESC now";
    }
    if (slot.Ended()) {
        return "unplug";
    }
    return {};
}

nlohmann::json BoardJson(const StationBoard::View& view) {
    nlohmann::json slots = nlohmann::json::array();
    for (const StationBoard::Slot& slot : view.slots) {
        const std::uint64_t endMs = slot.endMs != 0 ? slot.endMs : view.nowMs;
        const double seconds =
            slot.HasUnit() ? static_cast<double>(endMs - slot.startMs) / 1000 : 0;
        nlohmann::json slotYield = nullptr;
        if (slot.firstPassYield) {
            slotYield = *slot.firstPassYield;
        }
        slots.push_back({{"slot", slot.name},
                         {"location", slot.location},
                         {"port", slot.port},
                         {"serial", slot.serial},
                         {"type", slot.type},
                         {"state", StateName(slot.state)},
                         {"text", SlotStateText(slot)},
                         {"action", SlotAction(slot)},
                         {"attempt", slot.attempt},
                         {"attempts", slot.attempts},
                         {"percent", slot.percent},
                         {"seconds", seconds},
                         {"message", slot.message},
                         {"detail", slot.detail},
                         {"partialImage", slot.partialImage},
                         {"units", CountJson(slot.units)},
                         {"passedRuns", slot.passedRuns},
                         {"failedRuns", slot.failedRuns},
                         {"refusedRuns", slot.refusedRuns},
                         {"firstPassYield", slotYield}});
    }
    nlohmann::json lastUnits = nlohmann::json::array();
    for (const UnitRecord& unit : view.lastUnits) {
        lastUnits.push_back(RecordJson(unit));
    }
    nlohmann::json failures = nlohmann::json::array();
    for (const UnitRecord& unit : view.failures) {
        failures.push_back(RecordJson(unit));
    }
    nlohmann::json yield = nullptr;
    if (view.firstPassYield) {
        yield = *view.firstPassYield;
    }
    return {{"station", view.station},
            {"image",
             {{"name", view.image.name},
              {"version", view.image.version},
              {"type", view.image.type},
              {"form", view.image.form},
              {"sha256", view.image.sha256},
              {"sha256Short", view.image.sha256.substr(0, StationBoard::kShortDigest)}}},
            {"slots", slots},
            {"tally",
             {{"passed", view.passed},
              {"failed", view.failed},
              {"refused", view.refused},
              {"inProgress", view.inProgress},
              {"units", CountJson(view.units)},
              {"firstPassYield", yield},
              {"unitsPerHour",
               view.unitsPerHour ? nlohmann::json(*view.unitsPerHour) : nlohmann::json(nullptr)}}},
            {"elapsedSeconds", static_cast<double>(view.elapsedMs) / 1000},
            {"lastUnits", lastUnits},
            {"failures", failures},
            {"notes", view.notes},
            {"recordWaiting", view.recordWaiting},
            {"stopping", view.stopping},
            {"paused", view.paused.empty() ? nlohmann::json(nullptr) : nlohmann::json(view.paused)},
            {"pausedByFailures", view.pausedByFailures},
            {"finished", view.finished},
            {"version", view.version}};
}

}  // namespace quillmar::cli
