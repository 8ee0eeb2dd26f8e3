/*
 * Feeds small INI texts to IniProfile::Parse and looks keys up by section and name, ignoring case.
 * The fallback passed to each lookup differs from the stored value, so a result shows where it
 * came from.
 */
#include "settings/IniProfile.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(IniProfileTest, FollowsTheProfileReaderRules) {
    const IniProfile profile = IniProfile::Parse(
        "; comment line\r\n"
        "orphan=before any section\n"
        "[File List]\n"
        "  CountEx =  3  \r\n"
        "Type1=first\n"
        "TYPE1=second\n"
        "Quoted=\"  padded  \"\n"
        "Empty=\n"
        "NoEquals\n"
        "Inline=value ; not a comment\n"
        "[file list]\n"
        "Late=never seen\n"
        "[Software]\n"
        "Ver=V2.7\n");

    EXPECT_EQ(profile.GetString("file list", "countex", "x"), "3");
    // The first of two equal keys wins, and likewise the first of two equal sections: "Late" sits
    // in the second [file list], so its lookup further down gives the fallback.
    EXPECT_EQ(profile.GetString("File List", "Type1", "x"), "first");
    EXPECT_EQ(profile.GetString("File List", "Quoted", "x"), "  padded  ");
    EXPECT_EQ(profile.GetString("File List", "Empty", "x"), "");
    EXPECT_EQ(profile.GetString("File List", "NoEquals", "x"), "");
    EXPECT_EQ(profile.GetString("File List", "Inline", "x"), "value ; not a comment");
    EXPECT_EQ(profile.GetString("File List", "Late", "fallback"), "fallback");
    EXPECT_EQ(profile.GetString("File List", "orphan", "fallback"), "fallback");
    EXPECT_EQ(profile.GetString("Missing", "Ver", "V1.0"), "V1.0");
    EXPECT_EQ(profile.GetString("SOFTWARE", "VER", "V1.0"), "V2.7");
    EXPECT_FALSE(profile.Find("Software", "URL").has_value());
}

TEST(IniProfileTest, ReadsLeadingNumbers) {
    const IniProfile profile = IniProfile::Parse("[S]\nA=124\nB=-1\nC=12abc\nD=abc\n");
    EXPECT_EQ(profile.GetInt("S", "A", 7), 124);
    EXPECT_EQ(profile.GetInt("S", "B", 7), -1);
    EXPECT_EQ(profile.GetInt("S", "C", 7), 12);
    // A key whose value has no leading digits gives 0; the fallback 7 is for a key that is absent,
    // such as E.
    EXPECT_EQ(profile.GetInt("S", "D", 7), 0);
    EXPECT_EQ(profile.GetInt("S", "E", 7), 7);
}

}  // namespace
}  // namespace quillmar
