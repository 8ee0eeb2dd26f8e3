// Reading a station's record as report does: times as moments, lines handed on whole however
// the reads cut them, and each line read into the fields the station's own reader gives.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/RegularFileReader.h"
#include "production/RecordReader.h"
#include "production/RecordTime.h"
#include "production/UnitRecord.h"
#include "production/UnitTally.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

constexpr RecordSeconds kMarch7At1402 = 1741356120;  // 2025-03-07T14:02:00Z

TEST(RecordTimeTest, ReadsWhatTheDatabaseReadsAsTheSameMoment) {
    const struct {
        const char* text;
        std::optional<RecordSeconds> moment;
    } cases[] = {
        {"2025-03-07T14:02:11Z", kMarch7At1402 + 11},
        {"2025-03-07T14:02:11.987654Z", kMarch7At1402 + 11},  // the fraction is dropped
        {"2025-03-07t14:02:11z", kMarch7At1402 + 11},
        {"2025-03-07 14:02:11Z", kMarch7At1402 + 11},
        {"2025-03-07T14:02Z", kMarch7At1402},
        {"2025-03-07T14:02:11", kMarch7At1402 + 11},  // no zone: UTC
        {"2025-03-07T15:02:11+01:00", kMarch7At1402 + 11},
        {"2025-03-07T15:02:11+0100", kMarch7At1402 + 11},
        {"2025-03-07T15:02:11+01", kMarch7At1402 + 11},
        {"2025-03-07T08:32:11-05:30", kMarch7At1402 + 11},
        {"2025-03-08T00:32:11+10:30", kMarch7At1402 + 11},  // another day by its own clock
        {"2025-03-07T14:01:60Z", kMarch7At1402},            // a leap second: the next minute
        {"2025-03-06T24:00:00Z", kMarch7At1402 - (14 * 60 + 2) * 60},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"1969-12-31T23:59:59Z", -1},
        {"garbage", std::nullopt},
        {"", std::nullopt},
        {"2025-02-29T10:00:00Z", std::nullopt},
        {"2025-13-01T10:00:00Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"2025-03-07", std::nullopt},
        {"2025-03-07T25:00:00Z", std::nullopt},
        {"2025-03-07T24:00:01Z", std::nullopt},
        {"2025-03-07T14:60:00Z", std::nullopt},
        {"2025-03-07T14:02:61Z", std::nullopt},
        {"2025-03-07T14:02:11+16:00", std::nullopt},
        {"2025-03-07T14:02:11.Z", std::nullopt},
        {"2025-03-07T14:02:11Z trailing", std::nullopt},
        {"2025-3-7T14:02:11Z", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseRecordTime(c.text), c.moment) << c.text;
    }
    EXPECT_EQ(UtcTimeText(kMarch7At1402 + 11), "2025-03-07T14:02:11Z");
    EXPECT_EQ(UtcTimeText(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(FloorDivide(-1, 900), -1);
    EXPECT_EQ(FloorDivide(899, 900), 0);
}

// Lines of every length up to the longest a record line may be, the reads cutting them at every
// place: each comes whole, numbered, with room to read past its end, and nothing else comes.
TEST(RecordLinesTest, EveryLineComesWholeWithRoomAfterItWhereverTheReadsCutIt) {
    testing::TempDir dir;
    const std::string path = dir.File("units.jsonl");
    std::vector<std::string> written;
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t length = 0; out.tellp() < 5 * 1024 * 1024;
             length = (length * 7 + 13) % 70000) {
            std::string line(length, static_cast<char>('a' + written.size() % 26));
            written.push_back(length > kMaxRecordLineBytes ? std::string() : line);
            out << line << '\n';
        }
        out << "torn";
        written.push_back("torn");
    }
    RegularFileReader file;
    ASSERT_EQ(file.Open(path), "");
    std::vector<std::string> read;
    std::size_t tooLong = 0;
    bool lastTorn = false;
    const std::string failure = ReadRecordLines(file, file.Size(), [&](const RecordLineView& line) {
        EXPECT_EQ(line.number, read.size() + 1);
        if (!line.tooLong) {
            EXPECT_GE(line.readable, line.text.size() + kRecordLinePadding) << line.number;
        }
        tooLong += line.tooLong ? 1 : 0;
        lastTorn = line.torn;
        read.emplace_back(line.text);
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(lastTorn);
    EXPECT_GT(tooLong, 0u);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i], written[i]) << "line " << i + 1;
    }
}

// The report's reader and the station's own give the same record for the same line, and the
// same reason for a line that is none: in a build with simdjson and in one without.
TEST(RecordLineParserTest, ReadsEachLineAsTheStationsOwnReaderDoes) {
    UnitRecord full;
    full.time = "2025-03-07T14:02:11Z";
    full.host = "line-2";
    full.station = "line 2 west";
    full.toolVersion = "2.6.0";
    full.serial = "ZC\"1\\\n\x01";
    full.port = "HID1";
    full.location = "1-2.3";
    full.slot = "A3";
    full.type = "Tarvo Zentaris Charger";
    full.image = "charger.bin";
    full.imageSha256 = std::string(64, 'a');
    full.imageVersion = "V2.31";
    full.imageType = "Zentaris Charger";
    full.message = "Error communication.\n2";
    full.detail = "block 37: \x1b[2J no reply";
    full.seconds = 1.5;
    full.attempts = 7;
    full.phase = "data";
    full.blocksSent = 37;
    full.blocks = 4096;
    full.partialImage = true;
    const std::string lines[] = {
        RecordLine(full),
        R"({"result":"pass","serial":"","time":"x","host":"h"})",
        R"({"result":"fail","serial":"ZC1","time":"t","seconds":"1.5","attempts":1.5,"blocks":-3,"blocksSent":4294967296,"partialImage":1,"message":7,"extra":{"nested":["a",{"b":null}]}})",
        R"(  {"result":"pass","s\u0065rial":"ZC\u00e91","time":"t"}  )",
        R"({"time":"2025-03-07T14:02:11Z","serial":"ZC1","result":"pa)",
        R"(["pass"])",
        R"("pass")",
        R"(not a record)",
        R"({"time":"t","serial":"ZC1","result":"ok"})",
        R"({"time":"t","serial":"ZC1","result":"refused","phase":"type check"})",
        R"({"result":"pass"})",
        R"({"result":"pass","serial":"ZC1","time":"t"} trailing)",
        R"({"result":"pass","serial":"ZC1","time":"t"}{})",
        "{\"result\":\"pass\",\"serial\":\"ZC\xff\",\"time\":\"t\"}",
    };
    RecordLineParser parser;
    for (const std::string& line : lines) {
        std::string padded = line + std::string(kRecordLinePadding, ' ');
        RecordLineView view;
        view.text = std::string_view(padded).substr(0, line.size());
        view.readable = padded.size();
        std::string expectedError;
        const std::optional<UnitRecord> expected = ParseRecordLine(line, expectedError);
        UnitRecordView record;
        std::string error;
        const bool parsed = parser.Parse(view, record, error);
        ASSERT_EQ(parsed, expected.has_value()) << line << ": " << error;
        if (parsed) {
            EXPECT_EQ(record.Record(), *expected) << line;
        } else {
            EXPECT_EQ(error, expectedError) << line;
        }
        // A line without room after it is read the same.
        view.readable = line.size();
        EXPECT_EQ(parser.Parse(view, record, error), parsed) << line;
    }
}

// What a tally counts by is read as fully as every field is.
TEST(RecordLineParserTest, TheTallysFieldsAreReadAsAllFieldsAre) {
    const std::string line =
        R"({"attempts":1,"host":"h","image":"i.bin","imageSha256":"ab","imageVersion":"V1","message":"m","phase":"p","result":"fail","serial":"ZC1","slot":"A1","station":"s","time":"t","type":"T"})";
    std::string padded = line + std::string(kRecordLinePadding, ' ');
    RecordLineView view{1, std::string_view(padded).substr(0, line.size()), padded.size()};
    RecordLineParser parser;
    UnitRecordView record;
    std::string error;
    ASSERT_TRUE(parser.Parse(view, record, error, RecordLineParser::Fields::Tally)) << error;
    EXPECT_EQ(record.time, "t");
    EXPECT_EQ(record.serial, "ZC1");
    EXPECT_EQ(record.station, "s");
    EXPECT_EQ(record.slot, "A1");
    EXPECT_EQ(record.type, "T");
    EXPECT_EQ(UnitTally::ImageName(record.image, record.imageVersion, record.imageSha256),
              "i.bin V1 (sha256 ab)");
    EXPECT_EQ(record.message, "m");
    EXPECT_EQ(record.phase, "p");
    EXPECT_FALSE(record.passed);
}

// Lines parsed on several threads come back in the file's order, each as one parser alone
// reads it, across many batches; what the caller throws ends the reading and comes out.
TEST(ReadRecordsTest, ParsedOnSeveralThreadsEveryLineComesInOrderAsOneParserReadsIt) {
    testing::TempDir dir;
    const std::string path = dir.File("units.jsonl");
    {
        std::ofstream out(path, std::ios::binary);
        UnitRecord record;
        record.time = "2025-03-07T14:02:11Z";
        record.host = "line-2";
        record.imageSha256 = std::string(64, 'a');
        for (int i = 0; out.tellp() < 4 * 1024 * 1024; ++i) {
            record.serial = "ZC" + std::to_string(i);
            record.passed = i % 7 != 0;
            record.station = i % 11 == 0 ? "" : "east";
            out << (i % 13 == 0 ? std::string("not a record") : RecordLine(record)) << "\n";
            if (i % 17 == 0) {
                out << "\n";
            }
        }
        out << std::string(kMaxRecordLineBytes + 1, 'x') << "\n";
    }
    const auto sequential = [&] {
        std::vector<std::string> seen;
        RegularFileReader file;
        EXPECT_EQ(file.Open(path), "");
        RecordLineParser parser;
        const std::string failure =
            ReadRecordLines(file, file.Size(), [&](const RecordLineView& line) {
                if (!line.tooLong && line.text.empty()) {
                    return;
                }
                UnitRecordView record;
                std::string error = "too long";
                if (!line.tooLong && parser.Parse(line, record, error)) {
                    seen.push_back(std::to_string(line.number) + " " + RecordLine(record.Record()));
                } else {
                    seen.push_back(std::to_string(line.number) + " " + error);
                }
            });
        EXPECT_EQ(failure, "");
        return seen;
    }();
    RegularFileReader file;
    ASSERT_EQ(file.Open(path), "");
    std::vector<std::string> seen;
    const std::string failure = ReadRecords(
        file, file.Size(), RecordLineParser::Fields::All, 3, [&](const ReadRecordLine& read) {
            seen.push_back(std::to_string(read.line->number) + " " +
                           (read.record != nullptr ? RecordLine(read.record->Record())
                            : read.line->tooLong   ? std::string("too long")
                                                   : *read.error));
        });
    EXPECT_EQ(failure, "");
    ASSERT_EQ(seen.size(), sequential.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], sequential[i]);
    }

    ASSERT_EQ(file.Open(path), "");
    std::size_t handed = 0;
    EXPECT_THROW(ReadRecords(file, file.Size(), RecordLineParser::Fields::Tally, 3,
                             [&](const ReadRecordLine&) {
                                 if (++handed == 5000) {
                                     throw std::runtime_error("enough");
                                 }
                             }),
                 std::runtime_error);
    EXPECT_EQ(handed, 5000u);
}

}  // namespace
}  // namespace quillmar
