#include "production/UnitTally.h"

#include <functional>

namespace quillmar {
namespace {

constexpr std::size_t kShownDigestDigits = 12;
constexpr std::uint64_t kFirstPassed = 1;
constexpr std::uint64_t kLatestPassed = 2;
constexpr std::uint64_t kResultBits = kFirstPassed | kLatestPassed;

void Tick(UnitTally::Count& count, bool passed) {
    ++(passed ? count.passed : count.failed);
}

void Untick(UnitTally::Count& count, bool passed) {
    --(passed ? count.passed : count.failed);
}

// The serial number's hash without the result bits, never 0.
std::uint64_t KeyOf(std::string_view serial) {
    std::uint64_t key = std::hash<std::string_view>{}(serial);
    // Mixed once more, so that the low bits, which choose the slot, depend on all of them.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key &= ~kResultBits;
    return key == 0 ? (kResultBits + 1) : key;
}

}  // namespace

std::uint64_t& UnitTally::UnitSet::Find(std::string_view serial, bool passed, bool& added) {
    const std::uint64_t key = KeyOf(serial);
    Shard& shard = shards_[key >> 58];  // the top bits choose the shard, the low ones the slot
    if ((shard.used + 1) * 4 > shard.slots.size() * 3) {
        shard.Grow();
    }
    const std::size_t mask = shard.slots.size() - 1;
    for (std::size_t index = (key >> 2) & mask;; index = (index + 1) & mask) {
        std::uint64_t& slot = shard.slots[index];
        if (slot == 0) {
            slot = key | (passed ? kResultBits : 0);
            ++shard.used;
            added = true;
            return slot;
        }
        if ((slot & ~kResultBits) == key) {
            added = false;
            return slot;
        }
    }
}

void UnitTally::UnitSet::Shard::Grow() {
    std::vector<std::uint64_t> old = std::move(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) {
            continue;
        }
        std::size_t index = ((slot & ~kResultBits) >> 2) & mask;
        while (slots[index] != 0) {
            index = (index + 1) & mask;
        }
        slots[index] = slot;
    }
}

void UnitTally::Add(const UnitRecord& record) {
    Tick(all_, record.passed);
    Tick(byType_[record.type], record.passed);
    Tick(byImage_[ImageName(record)], record.passed);
    Tick(byStation_[record.station], record.passed);
    if (!record.slot.empty()) {
        Tick(bySlot_[record.slot], record.passed);
    }
    if (!record.passed && keepFailures_) {
        failures_.push_back(record);
    }

    bool added = true;
    if (!record.serial.empty()) {
        std::uint64_t& slot = unitSet_.Find(record.serial, record.passed, added);
        if (!added) {
            Untick(units_, (slot & kLatestPassed) != 0);
            slot = (slot & ~kLatestPassed) | (record.passed ? kLatestPassed : 0);
        }
    }
    Tick(units_, record.passed);
    if (added && record.passed) {
        ++passedFirstTime_;
    }
}

UnitTally UnitTally::FromCounts(Counts counts) {
    UnitTally tally(false);
    for (const auto& [type, count] : counts.byType) {
        tally.all_.passed += count.passed;
        tally.all_.failed += count.failed;
    }
    tally.byType_ = std::move(counts.byType);
    tally.byImage_ = std::move(counts.byImage);
    tally.byStation_ = std::move(counts.byStation);
    tally.bySlot_ = std::move(counts.bySlot);
    tally.units_ = counts.units;
    tally.passedFirstTime_ = counts.passedFirstTime;
    return tally;
}

std::optional<double> UnitTally::FirstPassYield() const {
    const int units = units_.passed + units_.failed;
    if (units == 0) {
        return std::nullopt;
    }
    return static_cast<double>(passedFirstTime_) / units;
}

std::string UnitTally::ImageName(const UnitRecord& record) {
    std::string name = record.image.empty() ? std::string("(no file name)") : record.image;
    if (!record.imageVersion.empty()) {
        name += " " + record.imageVersion;
    }
    if (!record.imageSha256.empty()) {
        name += " (sha256 " + record.imageSha256.substr(0, kShownDigestDigits) + ")";
    }
    return name;
}

}  // namespace quillmar
