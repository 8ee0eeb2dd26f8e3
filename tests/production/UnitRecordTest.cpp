#include <gtest/gtest.h>

#include <vector>

#include "production/Station.h"
#include "production/UnitRecord.h"
#include "production/UnitTally.h"

namespace quillmar {
namespace {

UnitRecord Unit(const std::string& serial, bool passed, const std::string& type = "Charger",
                const std::string& image = "charger.bin") {
    UnitRecord record;
    record.time = "2025-03-07T14:02:11Z";
    record.host = "line-2";
    record.station = "line 2 west";
    record.toolVersion = "2.6.0";
    record.serial = serial;
    record.port = "HID1";
    record.type = type;
    record.image = image;
    record.imageSha256 = "1f0c9a2b7d3e4f5061728394a5b6c7d8e9f00112233445566778899aabbccddee";
    record.imageVersion = "V2.31";
    record.imageType = "Zentaris Charger";
    record.passed = passed;
    record.message = passed ? "Upgrade completion! (10.58 Sec)" : "Error communication.\n2";
    record.seconds = 10.58;
    record.attempts = passed ? 1 : 7;
    record.phase = passed ? "completion" : "data";
    record.blocks = 4096;
    record.blocksSent = passed ? 4096 : 37;
    record.partialImage = !passed;
    return record;
}

TEST(UnitRecordTest, ALineReadsBackAsTheSameRecord) {
    UnitRecord record = Unit("ZC2411000123", false);
    record.detail = "write /dev/ttyACM0: timed out";
    const std::string line = RecordLine(record);

    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string error;
    const std::optional<UnitRecord> back = ParseRecordLine(line, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, record);
    EXPECT_NE(line.find(R"("result":"fail")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("message":"Error communication.\n2")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("seconds":10.58)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("phase":"data")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("blocksSent":37)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("blocks":4096)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("partialImage":true)"), std::string::npos) << line;

    UnitRecord refused = Unit("ZC2411000124", false);
    refused.refused = true;
    const std::string refusedLine = RecordLine(refused);
    EXPECT_NE(refusedLine.find(R"("result":"refused")"), std::string::npos) << refusedLine;
    const std::optional<UnitRecord> refusedBack = ParseRecordLine(refusedLine, error);
    ASSERT_TRUE(refusedBack) << error;
    EXPECT_EQ(*refusedBack, refused);
}

// Records kept before they said how far the run came still read, as a run that says nothing
// of it; values of the wrong kind read the same way.
TEST(UnitRecordTest, LinesWithoutWhatTheRunDidReadWithItEmpty) {
    const char* lines[] = {
        R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"fail","message":"m"})",
        R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"fail","message":"m",)"
        R"("phase":3,"blocksSent":-1,"blocks":"4096","partialImage":"yes"})",
        R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"fail","message":"m",)"
        R"("blocksSent":4294967296})",
    };
    for (const char* line : lines) {
        std::string error;
        const std::optional<UnitRecord> record = ParseRecordLine(line, error);
        ASSERT_TRUE(record) << line << ": " << error;
        EXPECT_EQ(record->phase, "") << line;
        EXPECT_EQ(record->blocksSent, 0u) << line;
        EXPECT_EQ(record->blocks, 0u) << line;
        EXPECT_FALSE(record->partialImage) << line;
        EXPECT_EQ(record->message, "m") << line;
    }
}

// Device texts are bytes of any kind; the record stays one line of valid JSON.
// A station is named by its host unless it was given a name; lines of records older than
// station names are of the station their host names.
TEST(UnitRecordTest, ALineWithoutAStationNameIsOfItsHost) {
    const struct {
        const char* line;
        const char* station;
    } cases[] = {
        {R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"pass","host":"line-2"})",
         "line-2"},
        {R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"pass","host":"line-2",)"
         R"("station":"west"})",
         "west"},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<UnitRecord> record = ParseRecordLine(c.line, error);
        ASSERT_TRUE(record) << c.line << ": " << error;
        EXPECT_EQ(record->station, c.station) << c.line;
    }
}

TEST(UnitRecordTest, TextsThatAreNotUtf8BecomeReplacementCharacters) {
    UnitRecord record = Unit(std::string("ZC\xFF\x01", 4), true);
    const std::string line = RecordLine(record);
    EXPECT_NE(line.find("\"serial\":\"ZC\xEF\xBF\xBD\\u0001\""), std::string::npos) << line;
    std::string error;
    ASSERT_TRUE(ParseRecordLine(line, error)) << error;
}

TEST(UnitRecordTest, LinesThatAreNoRecordAreRefusedWithTheReason) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"pa)", "not JSON"},
        {R"(["pass"])", "not a JSON object"},
        {R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"ok"})",
         "no result \"pass\", \"fail\" or \"refused\""},
        {R"({"result":"pass"})", "no serial number or no time"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseRecordLine(c.line, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}

TEST(UnitRecordTest, UtcTimestampIsIso8601) {
    EXPECT_EQ(UtcTimestamp(std::chrono::system_clock::time_point(std::chrono::seconds(1741356131))),
              "2025-03-07T14:02:11Z");
}

TEST(UnitTallyTest, CountsByTypeAndImageAndKeepsTheFailuresInOrder) {
    UnitTally tally;
    tally.Add(Unit("ZC1", true));
    tally.Add(Unit("ZC2", false));
    tally.Add(Unit("ZE3", true, "ESC", "esc.bin"));
    tally.Add(Unit("ZE4", false, "ESC", "esc.bin"));
    UnitRecord other = Unit("ZC5", true);
    other.imageSha256 = "ab" + other.imageSha256.substr(2);  // a different file of the same name
    tally.Add(other);

    EXPECT_EQ(tally.Passed(), 3);
    EXPECT_EQ(tally.Failed(), 2);
    EXPECT_EQ(tally.ByType().at("Charger"), (UnitTally::Count{2, 1}));
    EXPECT_EQ(tally.ByType().at("ESC"), (UnitTally::Count{1, 1}));
    EXPECT_EQ(tally.ByImage().at("charger.bin V2.31 (sha256 1f0c9a2b7d3e)"),
              (UnitTally::Count{1, 1}));
    EXPECT_EQ(tally.ByImage().at("charger.bin V2.31 (sha256 ab0c9a2b7d3e)"),
              (UnitTally::Count{1, 0}));
    ASSERT_EQ(tally.Failures().size(), 2u);
    EXPECT_EQ(tally.Failures()[0].serial, "ZC2");
    EXPECT_EQ(tally.Failures()[1].serial, "ZE4");
}

// Units are counted by the latest run of each serial number and by whether their first run
// passed; a device without a serial number is a unit of each run.
TEST(UnitTallyTest, CountsUnitsByTheirLatestRunAndTheFirstPassYield) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, bool>> runs;  // serial number, passed
        UnitTally::Count units;
        int passedFirstTime;
    } cases[] = {
        {"one unit passing twice", {{"ZC1", true}, {"ZC1", true}}, {1, 0}, 1},
        {"failed, then passed", {{"ZC1", false}, {"ZC1", true}}, {1, 0}, 0},
        {"passed, then failed", {{"ZC1", true}, {"ZC1", false}}, {0, 1}, 1},
        {"two units, one retried",
         {{"ZC1", false}, {"ZC2", true}, {"ZC1", false}, {"ZC1", true}},
         {2, 0},
         1},
        {"without serial numbers", {{"", false}, {"", true}, {"", true}}, {2, 1}, 2},
    };
    for (const auto& c : cases) {
        UnitTally tally(false);
        for (const auto& [serial, passed] : c.runs) {
            tally.Add(Unit(serial, passed));
        }
        EXPECT_EQ(tally.Units(), c.units) << c.name;
        EXPECT_EQ(tally.PassedFirstTime(), c.passedFirstTime) << c.name;
        EXPECT_EQ(tally.Passed() + tally.Failed(), static_cast<int>(c.runs.size())) << c.name;
        EXPECT_TRUE(tally.Failures().empty()) << c.name;
    }
    EXPECT_FALSE(UnitTally().FirstPassYield());
}

// Enough units to make the set of units grow many times: none is lost or merged with another.
TEST(UnitTallyTest, ManyUnitsAreEachCountedOnce) {
    UnitTally tally(false);
    constexpr int kUnits = 100000;
    for (int round = 0; round < 2; ++round) {
        for (int unit = 0; unit < kUnits; ++unit) {
            // Each unit fails its first run; every third passes its second.
            tally.Add(Unit("ZC" + std::to_string(unit), round == 1 && unit % 3 == 0));
        }
    }
    const int passed = (kUnits + 2) / 3;
    EXPECT_EQ(tally.Units(), (UnitTally::Count{passed, kUnits - passed}));
    EXPECT_EQ(tally.PassedFirstTime(), 0);
    EXPECT_EQ(tally.FirstPassYield(), 0.0);
}

// A unit is known by its socket; where the system gives none, a charger by its node and an ESC
// by its port, which stays its own while it is plugged in.
TEST(StationSocketTest, AUnitIsKnownByItsSocketOrElseByWhatStaysItsOwn) {
    const struct {
        DeviceEntry device;
        const char* socket;
    } cases[] = {
        {{"Tarvo Zentaris Charger", "ZC1", "HID1", "1-1.3", "/dev/hidraw3"}, "hid at 1-1.3"},
        {{"Tarvo Zentaris Charger", "", "HID4", "1-1.3", "/dev/hidraw9"}, "hid at 1-1.3"},
        {{"Tarvo Zentaris Charger", "", "HID4", "", "/dev/hidraw9"}, "hid node /dev/hidraw9"},
        {{"Tarvo ESC", "ZE1", "/dev/ttyACM0", "1-1.3", "/dev/ttyACM0"}, "tty at 1-1.3"},
        {{"Tarvo ESC", "", "/dev/ttyACM0", "", "/dev/ttyACM0"}, "tty /dev/ttyACM0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Station::SocketOf(c.device), c.socket) << c.device.portText;
    }
}

}  // namespace
}  // namespace quillmar
