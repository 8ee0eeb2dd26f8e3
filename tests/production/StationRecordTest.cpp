// What the station's record keeps of each unit: values checked before any sink sees them, and a
// sink that cannot keep a unit ends the station once the units in progress have ended.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "production/RecordValues.h"
#include "production/StationRecord.h"

namespace quillmar::testing {
namespace {

TEST(RecordValuesTest, TextThatIsNotUtf8KeepsItsBytesVisibly) {
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        {"line2-west", "line2-west"},
        {"Jürgen's bench", "Jürgen's bench"},
        {"bad\xff\xfename", "bad\\xFF\\xFEname"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},  // a sequence cut short
        {"\xc0\xaf", "\\xC0\\xAF"},          // an overlong '/'
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VisibleUtf8(c.given), c.kept) << c.kept;
    }
}

TEST(RecordValuesTest, OnlyAUtcTimeTheCalendarHasIsATime) {
    const struct {
        const char* time;
        bool valid;
    } cases[] = {
        {"2025-03-07T14:02:11Z", true},
        {"2024-02-29T23:59:59Z", true},
        {"2025-03-07T14:02:11.250Z", true},
        {"2025-02-29T10:00:00Z", false},
        {"2025-02-30T10:00:00Z", false},
        {"2025-03-07T24:00:00Z", false},
        {"2025-03-07T14:60:00Z", false},
        {"2025-03-07T14:02:11+01:00", false},
        {"2025-03-07T14:02:11", false},
        {"2025-03-07 14:02:11Z", false},
        {"2025-3-7T14:02:11Z", false},
        {"2025-03-07T14:02:11.Z", false},
        {"0000-01-01T00:00:00Z", false},
        {"garbage", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUtcTime(c.time), c.valid) << c.time;
    }
}

TEST(RecordValuesTest, AUnitWithABadValueIsToldWhichOne) {
    UnitRecord unit;
    unit.time = "2025-03-07T14:02:11Z";
    EXPECT_EQ(UnitValueProblem(unit), std::nullopt);
    unit.serial = "ZC\xff";
    EXPECT_EQ(UnitValueProblem(unit), "the serial number \"ZC\\xFF\" is not UTF-8");
    unit.time = "2025-02-30T10:00:00Z";
    EXPECT_EQ(UnitValueProblem(unit),
              "the time \"2025-02-30T10:00:00Z\" is not a UTC time as the "
              "record writes it (2025-03-07T14:02:11Z)");
}

// Keeps units in memory, failing from the `failFrom`th on.
class MemorySink : public RecordSink {
public:
    explicit MemorySink(int failFrom) : failFrom_(failFrom) {}
    std::optional<std::string> Keep(const UnitRecord& unit) override {
        const std::lock_guard lock(mutex_);
        if (static_cast<int>(kept.size()) + 1 >= failFrom_) {
            return "cannot append to units.jsonl: No space left on device";
        }
        kept.push_back(unit);
        return std::nullopt;
    }
    std::string Where() const override { return "memory"; }

    std::mutex mutex_;
    std::vector<UnitRecord> kept;

private:
    int failFrom_;
};

class StationRecordTest : public ::testing::Test, public StationBench {};

TEST_F(StationRecordTest, EachUnitIsKeptWithTheStationsIdentityAndNameAsGiven) {
    const TestImage image = Image("image.bin", 304, ImageForm::WholeFileTripleDes);
    const auto esc = rack_.PlugEsc("ZE0000000001", Esc());
    const auto charger = rack_.PlugCharger("ZC0000000002", Charger());
    MemorySink sink(100);
    StationRecord record(StationIdentity{.host = "line2",
                                         .station = "bad\xff\xfename",
                                         .toolVersion = "9.9.9",
                                         .image = "image.bin",
                                         .imageSha256 = std::string(64, 'a'),
                                         .imageVersion = "V1.00",
                                         .imageType = "Demo"},
                         StationSlots(), &sink,
                         [](std::string_view text) { return std::string(text); });
    EXPECT_EQ(record.TakeNotes(),
              std::vector<std::string>{"record: the station name is not UTF-8; each unit records "
                                       "it as bad\\xFF\\xFEname"});
    EXPECT_TRUE(record.TakeNotes().empty());

    const auto runner = Runner(image, platform_);
    Station station(platform_, *runner, log_, {.parallel = 2, .once = true}, &record);
    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    ASSERT_EQ(sink.kept.size(), 2u);
    for (const UnitRecord& unit : sink.kept) {
        EXPECT_EQ(unit.station, "bad\\xFF\\xFEname");
        EXPECT_EQ(unit.host, "line2");
        EXPECT_EQ(unit.toolVersion, "9.9.9");
        EXPECT_TRUE(unit.passed) << unit.serial << ": " << unit.message;
        EXPECT_EQ(UnitValueProblem(unit), std::nullopt) << unit.serial;
        EXPECT_EQ(unit.slot, unit.location) << unit.serial;
    }
}

TEST_F(StationRecordTest, AUnitThatCannotBeKeptEndsTheStationAfterTheRunsInProgress) {
    const TestImage image = Image("image.bin", 304, ImageForm::WholeFileTripleDes);
    const auto first = rack_.PlugEsc("ZE0000000001", Esc());
    const auto second = rack_.PlugEsc("ZE0000000002", Esc());
    MemorySink sink(1);
    StationRecord record(StationIdentity{.host = "line2"}, StationSlots(), &sink,
                         [](std::string_view text) { return std::string(text); });
    const auto runner = Runner(image, platform_);
    Station station(platform_, *runner, log_, {.parallel = 1}, &record);

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::RecordFailed);
    EXPECT_EQ(station.RecordFailure(), "cannot append to units.jsonl: No space left on device");
    ASSERT_EQ(log_.EndedWith("ZE0000000001") + log_.EndedWith("ZE0000000002"), 1)
        << "no unit starts once one could not be kept";
    EXPECT_NE(std::find(log_.notes.begin(), log_.notes.end(),
                        "cannot append to units.jsonl: No space left on device; the station stops "
                        "once the runs in progress have ended"),
              log_.notes.end());
}

}  // namespace
}  // namespace quillmar::testing
