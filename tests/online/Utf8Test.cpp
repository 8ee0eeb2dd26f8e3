#include "online/Utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quillmar {
namespace {

struct Utf8Case {
    std::string text;
    bool utf8;

    friend void PrintTo(const Utf8Case& c, std::ostream* os) {
        *os << ::testing::PrintToString(c.text);
    }
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, OnlyWellFormedTextIsUtf8) {
    EXPECT_EQ(IsUtf8(GetParam().text), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    ::testing::Values(Utf8Case{"", true}, Utf8Case{"V1.0 plain", true},
                      Utf8Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
                      Utf8Case{"\xED\x9F\xBF", true},       // U+D7FF, just below surrogates
                      Utf8Case{"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
                      Utf8Case{"\xC2\x9B", true},           // a C1 control is still UTF-8
                      Utf8Case{"\xED\xA0\x80", false},      // surrogate U+D800
                      Utf8Case{"\xC0\x80", false},          // overlong NUL
                      Utf8Case{"\xC1\xBF", false},          // overlong
                      Utf8Case{"\xE0\x80\xAF", false},      // overlong "/"
                      Utf8Case{"\xF0\x80\x80\xAF", false},  // overlong "/"
                      Utf8Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
                      Utf8Case{"\xF5\x80\x80\x80", false},  // no such lead byte
                      Utf8Case{"ab\xE2\x82", false},        // cut at the end
                      Utf8Case{"\xE2\x82z", false},         // cut in the middle
                      Utf8Case{"\x80", false},              // a lone continuation byte
                      Utf8Case{"Caf\xE9", false}));         // Windows-1252

TEST(Utf8CutTest, CutsBeforeACharacterThatWouldCrossTheLimit) {
    const std::string text =
        "ab\xE2\x82\xAC"
        "c";
    EXPECT_EQ(Utf8CutLength(text, 2), 2u);
    EXPECT_EQ(Utf8CutLength(text, 4), 2u);
    EXPECT_EQ(Utf8CutLength(text, 5), 5u);
    EXPECT_EQ(Utf8CutLength(text, 100), text.size());
}

}  // namespace
}  // namespace quillmar
