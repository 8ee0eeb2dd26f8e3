#include "production/UnitTally.h"

#include <algorithm>
#include <functional>

namespace quillmar {
namespace {

constexpr std::size_t kShownDigestDigits = 12;
constexpr std::uint64_t kFirstPassed = 1;
constexpr std::uint64_t kLatestPassed = 2;
// Every run of the unit so far was refused: it counts as a refused unit until a run that
// wrote it (or tried to) makes it a unit like any other.
constexpr std::uint64_t kRefusedOnly = 4;
constexpr std::uint64_t kResultBits = kFirstPassed | kLatestPassed | kRefusedOnly;
constexpr int kSlotShift = 3;  // the key's bits below this are its result bits

int& CountOf(UnitTally::Count& count, bool passed, bool refused) {
    return passed ? count.passed : refused ? count.refused : count.failed;
}

void Tick(UnitTally::Count& count, bool passed, bool refused = false) {
    ++CountOf(count, passed, refused);
}

void Untick(UnitTally::Count& count, bool passed, bool refused = false) {
    --CountOf(count, passed, refused);
}

}  // namespace

// The serial number's hash without the result bits, never 0.
std::uint64_t UnitTally::UnitSet::KeyOf(std::string_view serial) {
    std::uint64_t key = std::hash<std::string_view>{}(serial);
    // Mixed once more, so that the low bits, which choose the slot, depend on all of them.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key &= ~kResultBits;
    return key == 0 ? (kResultBits + 1) : key;
}

void UnitTally::UnitSet::Prefetch(std::uint64_t key) const {
    const Shard& shard = shards_[key >> 58];
    if (!shard.slots.empty()) {
        __builtin_prefetch(&shard.slots[(key >> kSlotShift) & (shard.slots.size() - 1)]);
    }
}

UnitTally::UnitSet::Found UnitTally::UnitSet::Find(std::uint64_t key, std::uint64_t results) {
    Shard& shard = shards_[key >> 58];  // the top bits choose the shard, the low ones the slot
    if ((shard.used + 1) * 4 > shard.slots.size() * 3) {
        shard.Grow(periods_);
    }
    const std::size_t mask = shard.slots.size() - 1;
    for (std::size_t index = (key >> kSlotShift) & mask;; index = (index + 1) & mask) {
        std::uint64_t& slot = shard.slots[index];
        std::int32_t* period = periods_ ? &shard.periods[index] : nullptr;
        if (slot == 0) {
            slot = key | results;
            ++shard.used;
            return {&slot, period, true};
        }
        if ((slot & ~kResultBits) == key) {
            return {&slot, period, false};
        }
    }
}

void UnitTally::UnitSet::Shard::Grow(bool withPeriods) {
    std::vector<std::uint64_t> oldSlots = std::move(slots);
    std::vector<std::int32_t> oldPeriods = std::move(periods);
    slots.assign(oldSlots.empty() ? 64 : oldSlots.size() * 2, 0);
    if (withPeriods) {
        periods.assign(slots.size(), 0);
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t old = 0; old < oldSlots.size(); ++old) {
        const std::uint64_t slot = oldSlots[old];
        if (slot == 0) {
            continue;
        }
        std::size_t index = ((slot & ~kResultBits) >> kSlotShift) & mask;
        while (slots[index] != 0) {
            index = (index + 1) & mask;
        }
        slots[index] = slot;
        if (withPeriods) {
            periods[index] = oldPeriods[old];
        }
    }
}

UnitTally::Count& UnitTally::CountOf(std::map<std::string, Count>& counts, CountIndex& index,
                                     std::string_view key) {
    if (const auto found = index.find(key); found != index.end()) {
        return *found->second;
    }
    Count& count = counts[std::string(key)];
    index.emplace(std::string(key), &count);
    return count;
}

UnitTally::Period& UnitTally::PeriodOf(std::int64_t period) {
    if (last_.period == nullptr || last_.periodKey != period) {
        last_.periodKey = period;
        last_.period = &periods_[period];
    }
    return *last_.period;
}

void UnitTally::Add(const UnitRecord& record) {
    Add(ViewOf(record), ParseRecordTime(record.time).value_or(0));
}

void UnitTally::Add(const UnitRecordView& record, RecordSeconds endedAt) {
    const bool passed = record.passed;
    const bool refused = !passed && record.refused;
    Tick(all_, passed, refused);
    Tick(CountOf(byType_, last_.type, record.type), passed, refused);
    std::string* const parts = last_.imageParts;
    if (last_.image.count == nullptr || parts[0] != record.image ||
        parts[1] != record.imageVersion || parts[2] != record.imageSha256) {
        parts[0] = record.image;
        parts[1] = record.imageVersion;
        parts[2] = record.imageSha256;
        last_.image.key = ImageName(record.image, record.imageVersion, record.imageSha256);
        last_.image.count = &byImage_[last_.image.key];
    }
    Tick(*last_.image.count, passed, refused);
    Tick(CountOf(byStation_, last_.station, record.station), passed, refused);
    if (!record.slot.empty()) {
        Tick(CountOf(bySlot_, last_.slot, record.slot), passed, refused);
    }
    // A refused run is no failure: nothing of the image reached the device.
    if (!passed && !refused) {
        auto& [message, phase] = last_.reasonKey;
        if (last_.reason == nullptr || message != record.message || phase != record.phase) {
            message = record.message;
            phase = record.phase;
            last_.reason = &reasons_[last_.reasonKey];
        }
        ++*last_.reason;
        if (keepFailures_) {
            failures_.push_back(record.Record());
        }
    }

    PendingRun run{record.serial.empty() ? 0 : UnitSet::KeyOf(record.serial),
                   static_cast<std::int32_t>(FloorDivide(endedAt, kPeriodSeconds)), passed,
                   refused};
    if (run.key != 0) {
        unitSet_.Prefetch(run.key);
    }
    if (pending_.size() < kPending) {
        pending_.push_back(run);
        return;
    }
    CountUnit(pending_[pendingFirst_]);
    pending_[pendingFirst_] = run;
    pendingFirst_ = (pendingFirst_ + 1) % kPending;
}

void UnitTally::Settle() const {
    // Counting what is pending changes no count that was given out: the tally is the same,
    // whenever it is settled.
    auto& self = const_cast<UnitTally&>(*this);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        self.CountUnit(pending_[(pendingFirst_ + i) % pending_.size()]);
    }
    self.pending_.clear();
    self.pendingFirst_ = 0;
}

void UnitTally::CountUnit(const PendingRun& run) {
    std::int32_t firstPeriod = run.period;
    bool added = true;
    if (run.key != 0) {
        const std::uint64_t results =
            run.refused ? kRefusedOnly : run.passed ? (kFirstPassed | kLatestPassed) : 0;
        const UnitSet::Found found = unitSet_.Find(run.key, results);
        added = found.added;
        std::uint64_t& slot = *found.slot;
        if (!added && run.refused) {
            // Refused again, or refused after a run that wrote it: the unit stays as it was.
            return;
        }
        if (!added && (slot & kRefusedOnly) != 0) {
            // The first run that wrote the unit: from here on it is counted as any other,
            // from this run's quarter hour.
            Untick(units_, false, true);
            if (byPeriod_) {
                Untick(PeriodOf(*found.period).units, false, true);
                *found.period = run.period;
            }
            slot = (slot & ~kResultBits) | results;
            added = true;
        } else if (!added) {
            const bool latest = (slot & kLatestPassed) != 0;
            Untick(units_, latest);
            if (byPeriod_) {
                firstPeriod = *found.period;
                Untick(PeriodOf(firstPeriod).units, latest);
            }
            slot = (slot & ~kLatestPassed) | (run.passed ? kLatestPassed : 0);
        } else if (byPeriod_) {
            *found.period = run.period;
        }
    }
    Tick(units_, run.passed, run.refused);
    if (added && run.passed) {
        ++passedFirstTime_;
    }
    if (byPeriod_) {
        Period& counted = PeriodOf(firstPeriod);
        Tick(counted.units, run.passed, run.refused);
        if (added && run.passed) {
            ++counted.passedFirstTime;
        }
    }
}

std::vector<UnitTally::Reason> UnitTally::FailureReasons() const {
    std::vector<Reason> ranked;
    ranked.reserve(reasons_.size());
    for (const auto& [key, runs] : reasons_) {
        ranked.push_back({key.first, key.second, runs});
    }
    // The map holds them by message and phase already: a stable sort keeps that order among
    // reasons of as many runs.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Reason& a, const Reason& b) { return a.runs > b.runs; });
    return ranked;
}

UnitTally UnitTally::FromCounts(Counts counts) {
    UnitTally tally(false, !counts.byPeriod.empty());
    for (const auto& [type, count] : counts.byType) {
        tally.all_.passed += count.passed;
        tally.all_.failed += count.failed;
        tally.all_.refused += count.refused;
    }
    tally.byType_ = std::move(counts.byType);
    tally.byImage_ = std::move(counts.byImage);
    tally.byStation_ = std::move(counts.byStation);
    tally.bySlot_ = std::move(counts.bySlot);
    for (Reason& reason : counts.reasons) {
        tally.reasons_[{std::move(reason.message), std::move(reason.phase)}] += reason.runs;
    }
    tally.periods_ = std::move(counts.byPeriod);
    tally.units_ = counts.units;
    tally.passedFirstTime_ = counts.passedFirstTime;
    return tally;
}

std::optional<double> UnitTally::FirstPassYield() const {
    Settle();
    const int units = units_.passed + units_.failed;
    if (units == 0) {
        return std::nullopt;
    }
    return static_cast<double>(passedFirstTime_) / units;
}

std::string UnitTally::ImageName(const UnitRecord& record) {
    return ImageName(record.image, record.imageVersion, record.imageSha256);
}

std::string UnitTally::ImageName(std::string_view image, std::string_view version,
                                 std::string_view sha256) {
    std::string name = image.empty() ? std::string("(no file name)") : std::string(image);
    if (!version.empty()) {
        name += " ";
        name += version;
    }
    if (!sha256.empty()) {
        name += " (sha256 ";
        name += sha256.substr(0, kShownDigestDigits);
        name += ")";
    }
    return name;
}

}  // namespace quillmar
