#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "record/UnitId.h"
#include "record/UnitSpool.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::TempDir;

// The quotes in the station and the line break in the message have to be escaped by the spool:
// written raw, the line break would spread one unit over two lines and upset the line counts
// below.
SpooledUnit Unit(const std::string& serial) {
    SpooledUnit unit;
    unit.id = NewUnitId();
    unit.record.time = "2025-03-07T14:02:11Z";
    unit.record.station = "line 2 \"west\"";
    unit.record.serial = serial;
    unit.record.message = "Error communication.\n2";
    return unit;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::size_t LineCount(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Everything the spool holds after what it marked, read a few lines at a time.
std::vector<SpoolEntry> ReadAll(UnitSpool& spool) {
    std::vector<SpoolEntry> entries;
    while (!spool.ReadAll()) {
        const std::size_t before = entries.size();
        EXPECT_EQ(spool.ReadNext(spool.End(), 7, 1 << 20, entries), std::nullopt);
        if (entries.size() == before) {
            break;
        }
    }
    return entries;
}

std::vector<std::string> Serials(const std::vector<SpoolEntry>& entries) {
    std::vector<std::string> serials;
    for (const SpoolEntry& entry : entries) {
        serials.push_back(entry.unit ? entry.unit->record.serial : "(" + entry.problem + ")");
    }
    return serials;
}

// Units are appended and what the database has is marked; nothing before the mark is ever
// written again, the next station reads on from the mark, and once every unit is done the file
// starts again empty. Many more units than a piece of reading holds come back whole, in order.
TEST(UnitSpoolTest, WhatIsSentIsMarkedAndNothingIsWrittenAgain) {
    const TempDir dir;
    const std::string path = dir.File("state/spool/west.jsonl");
    std::vector<std::string> serials;
    std::string before;
    {
        UnitSpool spool;
        ASSERT_EQ(spool.Open(path), std::nullopt);
        for (int i = 0; i < 4000; ++i) {
            serials.push_back("ZC" + std::to_string(i));
            ASSERT_EQ(spool.Add(Unit(serials.back())), std::nullopt);
        }
        EXPECT_EQ(spool.Waiting(), 4000u);
        std::vector<SpoolEntry> entries;
        ASSERT_EQ(spool.ReadNext(spool.End(), 1500, 1 << 30, entries), std::nullopt);
        ASSERT_EQ(entries.size(), 1500u);
        for (const SpoolEntry& entry : entries) {
            spool.Done(entry);
        }
        before = ReadText(path);
        ASSERT_EQ(spool.Mark(), std::nullopt);
        EXPECT_EQ(spool.Waiting(), 2500u);
    }
    const std::string after = ReadText(path);
    EXPECT_EQ(after.substr(0, before.size()), before) << "the journal is only appended to";
    std::size_t sent = 0;
    for (int line = 0; line < 1500; ++line) {
        sent = before.find('\n', sent) + 1;
    }
    EXPECT_EQ(after.substr(before.size()),
              "{\"sent\":" + std::to_string(sent) + ",\"line\":1500}\n");

    UnitSpool spool;
    ASSERT_EQ(spool.Open(path), std::nullopt);
    EXPECT_EQ(spool.Waiting(), 2500u);
    const std::vector<SpoolEntry> rest = ReadAll(spool);
    EXPECT_EQ(Serials(rest), std::vector<std::string>(serials.begin() + 1500, serials.end()));
    EXPECT_EQ(rest.front().line, 1501u);
    for (const SpoolEntry& entry : rest) {
        spool.Done(entry);
    }
    ASSERT_EQ(spool.Mark(), std::nullopt);
    EXPECT_EQ(spool.Waiting(), 0u);
    EXPECT_EQ(ReadText(path), "") << "all done: the file starts again";
    ASSERT_EQ(spool.Add(Unit("ZC-next")), std::nullopt);
    EXPECT_EQ(Serials(ReadAll(spool)), std::vector<std::string>{"ZC-next"});
}

// A spool of before marks existed is read from its start; a mark a power cut tore, or one
// that points past itself (a hand-edited file), is passed over.
TEST(UnitSpoolTest, UnmarkedSpoolsAndTornMarksReadFromTheLastWholeMark) {
    const TempDir dir;
    const std::string path = dir.File("west.jsonl");
    const std::string first = SpoolLine(Unit("ZC1")) + "\n";
    const std::string second = SpoolLine(Unit("ZC2")) + "\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> read;
    } cases[] = {
        {"no mark", first + second, {"ZC1", "ZC2"}},
        {"a mark",
         first + "{\"sent\":" + std::to_string(first.size()) + ",\"line\":1}\n" + second,
         {"ZC2"}},
        {"a torn mark",
         first + "{\"sent\":" + std::to_string(first.size()) + ",\"line\":1}\n" + second +
             "{\"sent\":99",
         {"ZC2"}},
        {"a mark past itself", first + "{\"sent\":100000,\"line\":1}\n" + second, {"ZC1", "ZC2"}},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        UnitSpool spool;
        ASSERT_EQ(spool.Open(path), std::nullopt) << c.name;
        EXPECT_EQ(spool.Waiting(), c.read.size()) << c.name;
        EXPECT_EQ(Serials(ReadAll(spool)), c.read) << c.name;
    }
}

// A line that is no unit (cut short by a power cut, or broken by hand) is handed out in its
// place, with why; set aside, it is kept as it was in the side file with its line number, and
// the unit appended after the torn line is whole.
TEST(UnitSpoolTest, ALineThatIsNoUnitIsKeptAsItWasBesideTheSpool) {
    const TempDir dir;
    const std::string path = dir.File("west.jsonl");
    const std::string torn = SpoolLine(Unit("ZC2")).substr(0, 50);
    std::ofstream(path, std::ios::binary) << SpoolLine(Unit("ZC1")) << "\n" << torn;
    {
        UnitSpool spool;
        ASSERT_EQ(spool.Open(path), std::nullopt);
        ASSERT_EQ(spool.Add(Unit("ZC3")), std::nullopt);
        const std::vector<SpoolEntry> entries = ReadAll(spool);
        ASSERT_EQ(Serials(entries), (std::vector<std::string>{"ZC1", "(not JSON)", "ZC3"}));
        EXPECT_EQ(entries[1].line, 2u);
        EXPECT_EQ(entries[1].text, torn);
        spool.Done(entries[0]);
        ASSERT_EQ(spool.SetAside(entries[1], entries[1].problem), std::nullopt);
        spool.Done(entries[1]);
        ASSERT_EQ(spool.Mark(), std::nullopt);
        EXPECT_EQ(spool.Unreadable(), 1u);
    }
    const std::string kept = ReadText(path + ".unreadable");
    EXPECT_TRUE(kept.starts_with("# line 2 of " + path + ", kept ")) << kept;
    EXPECT_TRUE(kept.ends_with(": not JSON\n" + torn + "\n")) << kept;

    UnitSpool spool;
    ASSERT_EQ(spool.Open(path), std::nullopt);
    EXPECT_EQ(spool.Unreadable(), 1u);
    EXPECT_EQ(Serials(ReadAll(spool)), std::vector<std::string>{"ZC3"});
}

// A unit the database refused goes to its side file with the reason, and is counted there
// from then on.
TEST(UnitSpoolTest, ARefusedUnitIsSetAsideWithTheReason) {
    const TempDir dir;
    const std::string path = dir.File("west.jsonl");
    const SpooledUnit unit = Unit("ZC1");
    {
        UnitSpool spool;
        ASSERT_EQ(spool.Open(path), std::nullopt);
        ASSERT_EQ(spool.Add(unit), std::nullopt);
        const std::vector<SpoolEntry> entries = ReadAll(spool);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(spool.SetAside(entries[0], "value too long for type character varying(8)"),
                  std::nullopt);
        spool.Done(entries[0]);
        ASSERT_EQ(spool.Mark(), std::nullopt);
        EXPECT_EQ(spool.Refused(), 1u);
        EXPECT_EQ(spool.Waiting(), 0u);
    }
    std::ifstream refused(path + ".refused");
    std::string line;
    ASSERT_TRUE(std::getline(refused, line));
    std::string error;
    EXPECT_EQ(ParseSpoolLine(line, error), unit) << error;
    EXPECT_NE(line.find("\"refused\":\"value too long for type character varying(8)\""),
              std::string::npos)
        << line;
    UnitSpool spool;
    ASSERT_EQ(spool.Open(path), std::nullopt);
    EXPECT_EQ(spool.Refused(), 1u);
}

// A spool line reads as the record line it holds reads, with its unit id: the same values,
// the same defaults for what older lines leave out, the same reasons for what is no unit.
TEST(UnitSpoolTest, ASpoolLineReadsAsItsRecordLineDoes) {
    UnitRecord full = Unit("ZC1").record;
    full.detail = "block 37: \x1b[2J \"no\" reply\\";
    full.seconds = 10.58;
    full.attempts = 7;
    full.blocks = 4096;
    full.blocksSent = 37;
    full.partialImage = true;
    full.phase = "data";
    const std::string id = NewUnitId();
    const std::string lines[] = {
        RecordLine(full),
        R"({"result":"pass","serial":"ZC2","time":"2025-03-07T14:02:11Z","host":"line2"})",
        R"({"result":"fail","serial":7,"time":"t","attempts":1e3,"blocks":-4,"blocksSent":5000000000})",
        R"({"result":"fail","serial":"","time":"t","attempts":-2,"seconds":"1","partialImage":1})",
        R"({"result":"pass","serial":"ZC3","time":"t","station":null,"extra":{"a":[1,2]}})",
        R"({"result":"refused","serial":"ZC5","time":"t","phase":"type check"})",
        R"({"result":"maybe","serial":"ZC3","time":"t"})",
        R"({"result":"pass","time":"t"})",
        R"([1,2])",
        "{\"result\":\"pass\",\"serial\":\"ZC\xff\",\"time\":\"t\"}",
        R"({"result":"pass","serial":"ZC4","time":"t"} trailing)",
        R"({"result":"pass","serial":"ZC4","time":"t")",
    };
    for (const std::string& line : lines) {
        std::string recordError;
        const std::optional<UnitRecord> record = ParseRecordLine(line, recordError);
        std::string withId = line;
        if (const std::size_t brace = withId.find('{'); brace != std::string::npos) {
            withId.insert(brace + 1, "\"unitId\":\"" + id + "\",");
        }
        std::string spoolError;
        const std::optional<SpooledUnit> unit = ParseSpoolLine(withId, spoolError);
        ASSERT_EQ(unit.has_value(), record.has_value()) << line << ": " << spoolError;
        if (record) {
            EXPECT_EQ(unit->record, *record) << line;
            EXPECT_EQ(unit->id, id);
        } else {
            EXPECT_EQ(spoolError, recordError) << line;
        }
    }
    std::string error;
    EXPECT_EQ(ParseSpoolLine(RecordLine(full), error), std::nullopt);
    EXPECT_EQ(error, "no unit id");
}

TEST(UnitSpoolTest, TwoStationsCannotShareOneSpool) {
    const TempDir dir;
    UnitSpool first;
    ASSERT_EQ(first.Open(dir.File("west.jsonl")), std::nullopt);
    UnitSpool second;
    EXPECT_EQ(second.Open(dir.File("west.jsonl")),
              "cannot use the spool " + dir.File("west.jsonl") +
                  ": another station is using it (give each station a spool of its own)");
}

// The path comes from a function because the temporary folder exists only while a test runs, long
// after the parameters are built.
struct HostileCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // the path to give
    std::string failure;                              // after the path; "" when it is taken

    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class UnitSpoolPathTest : public ::testing::TestWithParam<HostileCase> {};

// What cannot hold units is refused before anything waits on it; a link to a file is followed
// once, so the file itself is the spool and stays so when it is written anew.
TEST_P(UnitSpoolPathTest, RefusesWhatCannotHoldUnits) {
    const TempDir dir;
    const std::string path = GetParam().make(dir);
    UnitSpool spool;
    const std::optional<std::string> failed = spool.Open(path);
    if (!GetParam().failure.empty()) {
        EXPECT_EQ(failed, "cannot append to " + std::filesystem::canonical(path).string() + ": " +
                              GetParam().failure);
        return;
    }
    ASSERT_EQ(failed, std::nullopt);
    ASSERT_EQ(spool.Add(Unit("ZC1")), std::nullopt);
    ASSERT_EQ(spool.Add(Unit("ZC2")), std::nullopt);
    std::vector<SpoolEntry> entries;
    ASSERT_EQ(spool.ReadNext(spool.End(), 1, 1 << 20, entries), std::nullopt);
    spool.Done(entries.at(0));
    ASSERT_EQ(spool.Mark(), std::nullopt);
    ASSERT_EQ(spool.Add(Unit("ZC3")), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(LineCount(dir.File("elsewhere/units.jsonl")), 4u);  // three units and a mark
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnitSpoolPathTest,
    ::testing::Values(HostileCase{"fifo",
                                  [](const TempDir& dir) {
                                      ::mkfifo(dir.File("fifo").c_str(), 0600);
                                      return dir.File("fifo");
                                  },
                                  "it is a pipe (FIFO)"},
                      HostileCase{"folder",
                                  [](const TempDir& dir) {
                                      std::filesystem::create_directory(dir.File("folder"));
                                      return dir.File("folder");
                                  },
                                  "it is a folder"},
                      HostileCase{"link_to_dev_null",
                                  [](const TempDir& dir) {
                                      std::filesystem::create_symlink("/dev/null",
                                                                      dir.File("null"));
                                      return dir.File("null");
                                  },
                                  "it is a character device"},
                      HostileCase{"link_to_a_file",
                                  [](const TempDir& dir) {
                                      std::filesystem::create_directory(dir.File("elsewhere"));
                                      std::ofstream(dir.File("elsewhere/units.jsonl"));
                                      std::filesystem::create_symlink(
                                          dir.File("elsewhere/units.jsonl"), dir.File("link"));
                                      return dir.File("link");
                                  },
                                  ""}),
    [](const auto& test) { return std::string(test.param.name); });

// The default place: the user's state folder, the station's name made safe as a file name.
TEST(UnitSpoolTest, TheDefaultPlaceIsTheStateFolder) {
    // Copies the value, because the pointer from getenv may not survive a later setenv, and keeps
    // unset apart from empty.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> state = saved("XDG_STATE_HOME");
    const std::optional<std::string> home = saved("HOME");
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(DefaultSpoolPath("line 2/west"), "/srv/state/quillmar/spool/line_2_west.jsonl");
    // The name ".." stays but gets "_" in front, and the dot of ".jsonl" makes the third dot.
    EXPECT_EQ(DefaultSpoolPath(".."), "/srv/state/quillmar/spool/_...jsonl");
    ::setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/op", 1);
    EXPECT_EQ(DefaultSpoolPath("west"), "/home/op/.local/state/quillmar/spool/west.jsonl");
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this loop and later
    // tests get their environment back. A variable that was unset is removed, not left empty.
    for (const auto& [name, value] :
         {std::pair{"XDG_STATE_HOME", state}, std::pair{"HOME", home}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

}  // namespace
}  // namespace quillmar
