/*
 * Runs UnitSpool on real files in temporary folders and judges it by what is left on disk. Units
 * are added, dropped from the old end and read back, and a second spool on the same path must then
 * find the same units in the same order. Other tests cover a path already in use, paths that are
 * not plain files, and the default path built from the environment. Open, Add and DropOldest give
 * std::nullopt on success and otherwise a whole message, which is compared word for word.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

std::size_t LineCount(const std::string& path) {
    std::ifstream file(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) {
        ++lines;
    }
    return lines;
}

// Units stay in the file, oldest first, until they are dropped, whatever happens to the
// station in between; a line torn by a power cut is said and left out, and costs no other unit.
TEST(UnitSpoolTest, UnitsStayUntilDroppedAndOutliveTheStation) {
    const TempDir dir;
    const std::string path = dir.File("state/spool/west.jsonl");
    std::vector<SpooledUnit> units{Unit("ZC1"), Unit("ZC2"), Unit("ZC3")};
    {
        // The inner block ends this spool before the path is opened again below; a second spool is
        // refused while the first is in use.
        UnitSpool spool;
        ASSERT_EQ(spool.Open(path), std::nullopt);
        for (const SpooledUnit& unit : units) {
            ASSERT_EQ(spool.Add(unit), std::nullopt);
        }
        ASSERT_EQ(spool.DropOldest(1), std::nullopt);
        EXPECT_EQ(spool.Oldest(10), std::vector<SpooledUnit>(units.begin() + 1, units.end()));
        // Added after the file was written anew: it goes to the new file.
        units.push_back(Unit("ZC4"));
        ASSERT_EQ(spool.Add(units.back()), std::nullopt);
    }
    // Three added, one dropped, one added: ZC2, ZC3 and ZC4 are left, one line each.
    EXPECT_EQ(LineCount(path), 3u);
    // Appends the first 50 characters of a fourth line without its line break. The temporary
    // stream closes at the end of the statement, so the bytes are in the file before Open reads
    // it.
    std::ofstream(path, std::ios::app) << SpoolLine(Unit("ZC5")).substr(0, 50);

    UnitSpool spool;
    ASSERT_EQ(spool.Open(path), std::nullopt);
    EXPECT_EQ(spool.Oldest(10), std::vector<SpooledUnit>(units.begin() + 1, units.end()));
    const std::vector<std::string> skipped = spool.TakeSkipped();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0],
              "the spool " + path + ": line 4 is not a unit (not JSON) and is left out");
    EXPECT_TRUE(spool.TakeSkipped().empty());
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
    // Opening a FIFO for writing normally blocks until a reader comes, and none does here, so an
    // Open that did not look first could hang.
    const std::optional<std::string> failed = spool.Open(path);
    if (!GetParam().failure.empty()) {
        // The message names the place a link leads to: link_to_dev_null is reported as /dev/null,
        // not as the link.
        EXPECT_EQ(failed, "cannot append to " + std::filesystem::canonical(path).string() + ": " +
                              GetParam().failure);
        return;
    }
    ASSERT_EQ(failed, std::nullopt);
    ASSERT_EQ(spool.Add(Unit("ZC1")), std::nullopt);
    ASSERT_EQ(spool.Add(Unit("ZC2")), std::nullopt);
    // Dropping makes the spool write its file anew. Were the link replaced instead of its target,
    // path would no longer be a symlink and ZC3 would miss the target. Two added, one dropped and
    // one added leave 2 lines there.
    ASSERT_EQ(spool.DropOldest(1), std::nullopt);
    ASSERT_EQ(spool.Add(Unit("ZC3")), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(LineCount(dir.File("elsewhere/units.jsonl")), 2u);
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
