#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "production/RecordTime.h"
#include "production/UnitRecord.h"

namespace quillmar {

// The count of a station's runs and units: runs passed, failed and refused in all, by device
// type and by image, and the failed runs themselves in the order they came; units (devices)
// passed and failed by the latest run of each that wrote it, and how many passed on their
// first; units whose every run was refused apart (they are in no yield); the reasons runs
// failed for; on request, units by the quarter hour of their first run.
//
// A unit is known by its serial number. The latest run of a unit is the one added last: a
// record is written in the order its runs end. A run of a device without a serial number is a
// unit of its own.
class UnitTally {
public:
    struct Count {
        int passed = 0;
        int failed = 0;
        int refused = 0;  // the image refused at the type check, nothing written

        bool operator==(const Count&) const = default;
    };

    // What a failed run failed with: its message and how far it came.
    struct Reason {
        std::string message;
        std::string phase;
        int runs = 0;  // failed runs with this message and phase

        bool operator==(const Reason&) const = default;
    };

    // The units whose first run ended in one quarter hour: passed and failed by their latest
    // run, and how many passed on their first; refused units by their first refusal.
    struct Period {
        Count units;
        int passedFirstTime = 0;

        bool operator==(const Period&) const = default;
    };
    static constexpr RecordSeconds kPeriodSeconds = 15 * 60;

    // `keepFailures`: false to count failed runs without keeping their records, for a record
    // too large to hold. `byPeriod`: counts units by quarter hour too, at 4 bytes a unit more.
    explicit UnitTally(bool keepFailures = true, bool byPeriod = false)
        : keepFailures_(keepFailures), byPeriod_(byPeriod) {}

    void Add(const UnitRecord& record);
    // A run read from a record, which ended at `endedAt`.
    void Add(const UnitRecordView& record, RecordSeconds endedAt);

    int Passed() const { return all_.passed; }
    int Failed() const { return all_.failed; }
    int Refused() const { return all_.refused; }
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
    // The reasons failed runs failed for, the most frequent first; of as many runs, by message
    // and then phase, in the order of their bytes.
    std::vector<Reason> FailureReasons() const;
    // Keyed by the quarter hours since 1970 (UTC); empty unless counted `byPeriod`.
    const std::map<std::int64_t, Period>& ByPeriod() const {
        Settle();
        return periods_;
    }

    // Units by the result of their latest run.
    Count Units() const {
        Settle();
        return units_;
    }
    // Units whose first run passed.
    int PassedFirstTime() const {
        Settle();
        return passedFirstTime_;
    }
    // PassedFirstTime() of the units passed and failed, from 0 to 1; none without them.
    std::optional<double> FirstPassYield() const;

    // What a tally counted elsewhere (a database, over its rows) holds, runs by what Add
    // keys them by, so that it is shown as a tally counted here is. Its failed runs are not
    // kept: they are handed on one at a time.
    struct Counts {
        std::map<std::string, Count> byType;
        std::map<std::string, Count> byImage;
        std::map<std::string, Count> byStation;
        std::map<std::string, Count> bySlot;
        std::vector<Reason> reasons;
        std::map<std::int64_t, Period> byPeriod;
        Count units;
        int passedFirstTime = 0;
    };
    static UnitTally FromCounts(Counts counts);

    // How the tally names an image: its file name and version, and the start of its SHA-256,
    // which tells two files of one name apart ("charger.bin V2.31 (sha256 1f0c9a2b7d3e)").
    static std::string ImageName(const UnitRecord& record);
    static std::string ImageName(std::string_view image, std::string_view version,
                                 std::string_view sha256);

private:
    // The units seen, one 64-bit word each whatever the length of their serial numbers, so a
    // record of millions of units is counted in a few tens of megabytes: the top 61 bits of
    // the serial number's hash, the first run's result, the latest run's, and whether every
    // run was refused. Open addressing, 0 marks a free slot, in shards that grow one at a
    // time, so that growing never holds twice the whole set. Counted by period, each unit
    // keeps the quarter hour of its first run beside its word.
    class UnitSet {
    public:
        struct Found {
            std::uint64_t* slot;
            std::int32_t* period;  // null unless periods are kept
            bool added;
        };
        explicit UnitSet(bool periods) : periods_(periods) {}
        // What a serial number is kept as.
        static std::uint64_t KeyOf(std::string_view serial);
        // Starts fetching the slot of `key` into the cache.
        void Prefetch(std::uint64_t key) const;
        // The slot of `key`, made holding `results` (its result bits) when it is new
        // (`added`).
        Found Find(std::uint64_t key, std::uint64_t results);

    private:
        struct Shard {
            std::vector<std::uint64_t> slots;
            std::vector<std::int32_t> periods;
            std::size_t used = 0;

            void Grow(bool periods);
        };
        static constexpr std::size_t kShards = 64;

        bool periods_;
        std::vector<Shard> shards_ = std::vector<Shard>(kShards);
    };

    // The count of the last key looked up in a map, which the next run most often shares.
    struct LastKey {
        std::string key;
        Count* count = nullptr;
    };
    // The counts of a map by a hash of their keys, looked up without making a string: a
    // station's slots take turns, so the last key alone is seldom the next.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    using CountIndex = std::unordered_map<std::string, Count*, KeyHash, std::equal_to<>>;
    static Count& CountOf(std::map<std::string, Count>& counts, CountIndex& index,
                          std::string_view key);
    Period& PeriodOf(std::int64_t period);

    // A run counted for its unit a few runs later, when its slot of the unit set has come
    // into the cache: looking up millions of units waits for memory at every one otherwise.
    struct PendingRun {
        std::uint64_t key;  // 0: a run without a serial number
        std::int32_t period;
        bool passed;
        bool refused;
    };
    static constexpr std::size_t kPending = 16;
    void CountUnit(const PendingRun& run);
    // Counts every pending run; what the units are is known only then.
    void Settle() const;

    bool keepFailures_;
    bool byPeriod_;
    Count all_;
    std::map<std::string, Count> byType_;
    std::map<std::string, Count> byImage_;
    std::map<std::string, Count> byStation_;
    std::map<std::string, Count> bySlot_;
    std::vector<UnitRecord> failures_;
    std::map<std::pair<std::string, std::string>, int> reasons_;
    std::map<std::int64_t, Period> periods_;
    Count units_;
    int passedFirstTime_ = 0;
    UnitSet unitSet_{byPeriod_};
    std::vector<PendingRun> pending_;  // oldest first
    std::size_t pendingFirst_ = 0;

    // Point into the maps above: a copy starts without them.
    struct LastKeys {
        CountIndex type;
        CountIndex station;
        CountIndex slot;
        LastKey image;
        std::string imageParts[3];
        std::pair<std::string, std::string> reasonKey;
        int* reason = nullptr;
        std::int64_t periodKey = 0;
        Period* period = nullptr;

        LastKeys() = default;
        LastKeys(const LastKeys&) {}
        LastKeys& operator=(const LastKeys&) {
            type.clear();
            station.clear();
            slot.clear();
            image.count = nullptr;
            reason = nullptr;
            period = nullptr;
            return *this;
        }
    };
    LastKeys last_;
};

}  // namespace quillmar
