#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "production/UnitRecord.h"

namespace quillmar {

// The count of a station's runs and units: runs passed and failed in all, by device type and
// by image, and the failed runs themselves in the order they came; units (devices) passed and
// failed by the latest run of each, and how many passed on their first run.
//
// A unit is known by its serial number. The latest run of a unit is the one added last: a
// record is written in the order its runs end. A run of a device without a serial number is a
// unit of its own.
class UnitTally {
public:
    struct Count {
        int passed = 0;
        int failed = 0;

        bool operator==(const Count&) const = default;
    };

    // `keepFailures`: false to count failed runs without keeping their records, for a record
    // too large to hold.
    explicit UnitTally(bool keepFailures = true) : keepFailures_(keepFailures) {}

    void Add(const UnitRecord& record);

    int Passed() const { return all_.passed; }
    int Failed() const { return all_.failed; }
    // Keyed by the device's type text.
    const std::map<std::string, Count>& ByType() const { return byType_; }
    // Keyed by ImageName().
    const std::map<std::string, Count>& ByImage() const { return byImage_; }
    // Keyed by the station's name.
    const std::map<std::string, Count>& ByStation() const { return byStation_; }
    // Keyed by the slot (the fixture's socket) the run was on; units recorded before slots
    // were kept have none and are left out.
    const std::map<std::string, Count>& BySlot() const { return bySlot_; }
    const std::vector<UnitRecord>& Failures() const { return failures_; }

    // Units by the result of their latest run.
    Count Units() const { return units_; }
    // Units whose first run passed.
    int PassedFirstTime() const { return passedFirstTime_; }
    // PassedFirstTime() of all units, from 0 to 1; none without units.
    std::optional<double> FirstPassYield() const;

    // What a tally counted elsewhere (a database, over its rows) holds, runs by what Add
    // keys them by, so that it is shown as a tally counted here is. Its failed runs are not
    // kept: they are handed on one at a time.
    struct Counts {
        std::map<std::string, Count> byType;
        std::map<std::string, Count> byImage;
        std::map<std::string, Count> byStation;
        std::map<std::string, Count> bySlot;
        Count units;
        int passedFirstTime = 0;
    };
    static UnitTally FromCounts(Counts counts);

    // How the tally names an image: its file name and version, and the start of its SHA-256,
    // which tells two files of one name apart ("charger.bin V2.31 (sha256 1f0c9a2b7d3e)").
    static std::string ImageName(const UnitRecord& record);

private:
    // The units seen, one 64-bit word each whatever the length of their serial numbers, so a
    // record of millions of units is counted in a few tens of megabytes: the top 62 bits of
    // the serial number's hash, the first run's result and the latest run's. Open addressing,
    // 0 marks a free slot, in shards that grow one at a time, so that growing never holds
    // twice the whole set.
    class UnitSet {
    public:
        // The slot of `serial`, made with both results `passed` when it is new (`added`).
        std::uint64_t& Find(std::string_view serial, bool passed, bool& added);

    private:
        struct Shard {
            std::vector<std::uint64_t> slots;
            std::size_t used = 0;

            void Grow();
        };
        static constexpr std::size_t kShards = 64;

        std::vector<Shard> shards_ = std::vector<Shard>(kShards);
    };

    bool keepFailures_;
    Count all_;
    std::map<std::string, Count> byType_;
    std::map<std::string, Count> byImage_;
    std::map<std::string, Count> byStation_;
    std::map<std::string, Count> bySlot_;
    std::vector<UnitRecord> failures_;
    Count units_;
    int passedFirstTime_ = 0;
    UnitSet unitSet_;
};

}  // namespace quillmar
