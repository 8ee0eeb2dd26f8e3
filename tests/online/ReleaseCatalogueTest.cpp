/*
 * Checks how parsed INI text becomes catalogue rows and a software release, and when a version
 * counts as newer than the program's own. The tests build the text in memory, pass it through
 * IniProfile::Parse and then to ReadCatalogueRows or ReadSoftwareRelease, so parser and readers
 * are checked together. Parameterised suites cover the edges of the row count, the 124-byte limit
 * on values and the version comparison.
 */
#include "online/ReleaseCatalogue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quillmar {
namespace {

// A "File List" with `count` complete rows and the given CountEx text.
std::string CatalogueWithRows(int rows, const std::string& countEx) {
    // Each value repeats its key and row number, such as Type1=Type-1, so a value read from the
    // wrong key or row is noticed.
    std::string text = "[File List]\nCountEx=" + countEx + "\n";
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        for (const char* key :
             {"Type", "FileName", "Ver", "Updated", "URL", "Note", "Release", "ReleaseURL"}) {
            text += std::string(key) + n + "=" + key + "-" + n + "\n";
        }
    }
    return text;
}

struct CountCase {
    std::string countEx;
    std::size_t expectedRows;

    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << "CountEx=" << c.countEx; }
};

class CatalogueCountTest : public ::testing::TestWithParam<CountCase> {};

// The text holds 130 rows whatever the count says. A count of 125 therefore gives no rows at all
// rather than the first 124, and rows are numbered from 0, so 124 rows end with Type-123.
TEST_P(CatalogueCountTest, ReadsRowsOnlyForOneTo124) {
    const auto rows =
        ReadCatalogueRows(IniProfile::Parse(CatalogueWithRows(130, GetParam().countEx)));
    ASSERT_EQ(rows.size(), GetParam().expectedRows);
    // With no rows, size() - 1 would wrap round and back() would be undefined.
    if (!rows.empty()) {
        const std::string last = std::to_string(rows.size() - 1);
        EXPECT_EQ(rows.back().type, "Type-" + last);
        EXPECT_EQ(rows.back().releaseUrl, "ReleaseURL-" + last);
    }
}

INSTANTIATE_TEST_SUITE_P(CountEx, CatalogueCountTest,
                         ::testing::Values(CountCase{"124", 124}, CountCase{"1", 1},
                                           CountCase{"125", 0}, CountCase{"0", 0},
                                           CountCase{"-1", 0}, CountCase{"many", 0}));

// Saved by a Windows editor (byte-order mark) or an old Mac one (CR alone): the first section
// is the one the rows are in.
TEST(ReleaseCatalogueTest, ByteOrderMarkAndLoneCarriageReturnsKeepTheRows) {
    std::string text = CatalogueWithRows(2, "2");
    for (char& c : text) {
        // Leaves no line feed in the text, so the parser has to end lines at a carriage return
        // alone.
        c = c == '\n' ? '\r' : c;
    }
    const auto rows = ReadCatalogueRows(IniProfile::Parse("\xEF\xBB\xBF" + text));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].type, "Type-1");
    EXPECT_EQ(rows[1].releaseUrl, "ReleaseURL-1");
}

// Row data without CountEx is ignored, as the count alone decides how many rows are read.
TEST(ReleaseCatalogueTest, MissingCountGivesNoRows) {
    EXPECT_TRUE(ReadCatalogueRows(IniProfile::Parse("[File List]\nType0=x\n")).empty());
}

TEST(ReleaseCatalogueTest, FillsEveryColumnFromItsKey) {
    // All eight values differ, so two swapped columns cannot pass.
    const auto rows = ReadCatalogueRows(IniProfile::Parse(
        "[File List]\nCountEx=1\nType0=Charger\nFileName0=abc\nVer0=V1.2\nUpdated0=2026-01-02\n"
        "URL0=http://h/abc.bin\nNote0=n\nRelease0=Notes\nReleaseURL0=http://h/notes\n"));
    ASSERT_EQ(rows.size(), 1u);
    const CatalogueRow& row = rows[0];
    EXPECT_EQ(row.type, "Charger");
    EXPECT_EQ(row.fileName, "abc");
    EXPECT_EQ(row.version, "V1.2");
    EXPECT_EQ(row.updated, "2026-01-02");
    EXPECT_EQ(row.url, "http://h/abc.bin");
    EXPECT_EQ(row.note, "n");
    EXPECT_EQ(row.releaseText, "Notes");
    EXPECT_EQ(row.releaseUrl, "http://h/notes");
}

TEST(ReleaseCatalogueTest, CutsLongValuesAndEmptiesMissingKeys) {
    const std::string longValue(200, 'x');
    const auto rows = ReadCatalogueRows(
        IniProfile::Parse("[File List]\nCountEx=1\nType0=" + longValue + "\nFileName0=abc\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, std::string(124, 'x'));
    EXPECT_EQ(rows[0].fileName, "abc");
    EXPECT_EQ(rows[0].note, "");
    EXPECT_EQ(rows[0].releaseText, "");
}

struct CutCase {
    std::string value;
    std::string kept;

    // Skips the padding, which is alike in every case. The values must be at least 120 bytes long,
    // or substr throws.
    friend void PrintTo(const CutCase& c, std::ostream* os) {
        *os << "..." << ::testing::PrintToString(c.value.substr(120));
    }
};

class CatalogueCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CatalogueCutTest, CutsAt124BytesWithoutSplittingAUtf8Character) {
    // The value ends the text without a line feed, so the last line has to be read up to the end
    // of the input. The same cut is then checked for Ver.
    const auto rows =
        ReadCatalogueRows(IniProfile::Parse("[File List]\nCountEx=1\nNote0=" + GetParam().value));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].note, GetParam().kept);
    const SoftwareRelease release =
        ReadSoftwareRelease(IniProfile::Parse("[Software]\nVer=" + GetParam().value), "m");
    EXPECT_EQ(release.version, GetParam().kept);
}

const std::string x121(121, 'x');
const std::string x122(122, 'x');
const std::string x123(123, 'x');

// In the first three cases the multi-byte character ends at byte 125, one past the limit: 123 + 2,
// 122 + 3 and 121 + 4. It is dropped whole, leaving 123, 122 or 121 bytes. In the fourth, 122 + 2
// is exactly 124, so it stays.
INSTANTIATE_TEST_SUITE_P(
    Values, CatalogueCutTest,
    ::testing::Values(CutCase{x123 + "\xC3\xA9z", x123},                       // é across the cut
                      CutCase{x122 + "\xE2\x82\xAC", x122},                    // € across the cut
                      CutCase{x121 + "\xF0\x9F\x98\x80", x121},                // U+1F600 across it
                      CutCase{x122 + "\xC3\xA9" + "tail", x122 + "\xC3\xA9"},  // ends on it
                      // Not UTF-8 (a lone Windows-1252 byte): every byte is a character.
                      CutCase{x123 + "\xE9\xE9\xE9", x123 + "\xE9"},
                      // A surrogate makes the text single-byte text, cut at 124 bytes.
                      CutCase{x122 + "\xED\xA0\x80", x122 + "\xED\xA0"}));

TEST(ReleaseCatalogueTest, SoftwareDefaultsToV10AndTheMakersAddress) {
    // Without a [Software] section the version falls back to V1.0, which never counts as newer,
    // and the URL to the address passed in.
    const SoftwareRelease missing =
        ReadSoftwareRelease(IniProfile::Parse("[File List]\nCountEx=0\n"), "www.example.com");
    EXPECT_EQ(missing.version, "V1.0");
    EXPECT_EQ(missing.url, "www.example.com");
    EXPECT_FALSE(IsNewerThanOwnVersion(missing.version));

    const SoftwareRelease given = ReadSoftwareRelease(
        IniProfile::Parse("[Software]\nVer=V2.7\nURL=" + std::string(130, 'u') + "\n"), "m");
    EXPECT_EQ(given.version, "V2.7");
    EXPECT_EQ(given.url, std::string(124, 'u'));
}

struct VersionCase {
    const char* version;
    bool newer;

    // Converted to std::string because GoogleTest prints a bare char pointer with its address,
    // which changes between runs.
    friend void PrintTo(const VersionCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(std::string(c.version));
    }
};

class VersionComparisonTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionComparisonTest, ComparesAsPlainText) {
    EXPECT_EQ(IsNewerThanOwnVersion(GetParam().version), GetParam().newer) << GetParam().version;
}

// The results fit a byte-by-byte comparison with "V2.6", not a numeric one. "V2.10" is not newer
// because '1' sorts before '6', and "v" is newer because lower case sorts after 'V'. A longer text
// with the same start, such as "V2.6a", is newer.
INSTANTIATE_TEST_SUITE_P(Examples, VersionComparisonTest,
                         ::testing::Values(VersionCase{"V2.7", true}, VersionCase{"V3.0", true},
                                           VersionCase{"v1.0", true}, VersionCase{"v", true},
                                           VersionCase{"V2.6a", true}, VersionCase{"V2.6", false},
                                           VersionCase{"V2.10", false}, VersionCase{"V10.0", false},
                                           VersionCase{"V1.0", false}, VersionCase{"V2.", false},
                                           VersionCase{"", false}, VersionCase{"V2.6\xE9", true}));

}  // namespace
}  // namespace quillmar
