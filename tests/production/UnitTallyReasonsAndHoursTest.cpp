// The tally's reasons for failed runs and its units by quarter hour, worked out by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/RecordTime.h"
#include "production/UnitTally.h"

namespace quillmar {
namespace {

UnitRecord RunAt(const std::string& time, const std::string& serial, bool passed,
                 const std::string& message = "Error communication.\n2",
                 const std::string& phase = "start") {
    UnitRecord record;
    record.time = time;
    record.station = "east";
    record.serial = serial;
    record.type = "Tarvo Zentaris Charger";
    record.image = "charger.bin";
    record.passed = passed;
    record.message = passed ? "Upgrade completion!" : message;
    record.phase = passed ? "completion" : phase;
    return record;
}

TEST(UnitTallyReasonsTest, RanksReasonsByTheirFailedRunsThenByMessageAndPhase) {
    UnitTally tally(false);
    for (const UnitRecord& run : {
             RunAt("2025-03-07T08:00:00Z", "ZC1", false, "b", "start"),
             RunAt("2025-03-07T08:01:00Z", "ZC1", false, "a", "data"),
             RunAt("2025-03-07T08:02:00Z", "ZC2", false, "b", "start"),
             RunAt("2025-03-07T08:03:00Z", "ZC3", true),
             RunAt("2025-03-07T08:04:00Z", "ZC4", false, "b", "data"),
             RunAt("2025-03-07T08:05:00Z", "ZC5", false, "a", "start"),
             RunAt("2025-03-07T08:06:00Z", "ZC6", false, "b", "start"),
         }) {
        tally.Add(run);
    }
    const std::vector<UnitTally::Reason> expected{
        {"b", "start", 3}, {"a", "data", 1}, {"a", "start", 1}, {"b", "data", 1}};
    EXPECT_EQ(tally.FailureReasons(), expected);
}

// Units fall in the quarter hour of their first run, counted by their latest; however far
// apart a unit's runs come, a unit's later run moves it between passed and failed there.
TEST(UnitTallyPeriodsTest, AUnitCountsInTheQuarterHourOfItsFirstRunByItsLatest) {
    UnitTally tally(false, true);
    tally.Add(RunAt("2025-03-07T08:05:00Z", "ZC1", false));
    tally.Add(RunAt("2025-03-07T08:14:59Z", "ZC2", true));
    tally.Add(RunAt("2025-03-07T08:15:00Z", "ZC3", false));
    tally.Add(RunAt("2025-03-07T08:20:00Z", "", true));  // no serial number: a unit of its own
    // Many other units between ZC1's runs, and its second run a quarter later.
    for (int unit = 0; unit < 100; ++unit) {
        tally.Add(RunAt("2025-03-07T09:00:00Z", "ZE" + std::to_string(unit), unit % 2 == 0));
    }
    tally.Add(RunAt("2025-03-07T09:10:00Z", "ZC1", true));
    tally.Add(RunAt("2025-03-07T09:11:00Z", "ZC3", false));

    const std::int64_t at0800 = *ParseRecordTime("2025-03-07T08:00:00Z") / 900;
    const std::map<std::int64_t, UnitTally::Period> expected{
        {at0800, {{2, 0}, 1}},      // ZC1 failed first, passed later; ZC2 passed first
        {at0800 + 1, {{1, 1}, 1}},  // ZC3 failed twice; the unit without a serial passed
        {at0800 + 4, {{50, 50}, 50}},
    };
    EXPECT_EQ(tally.ByPeriod(), expected);
    EXPECT_EQ(tally.Units(), (UnitTally::Count{53, 51}));
    EXPECT_EQ(tally.PassedFirstTime(), 52);
}

}  // namespace
}  // namespace quillmar
