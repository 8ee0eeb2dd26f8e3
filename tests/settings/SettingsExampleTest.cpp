#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "settings/ExampleSettings.h"
#include "settings/Settings.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

std::string ShippedExample() {
    std::ifstream example(std::string(QUILLMAR_SOURCE_DIR) + "/packaging/doc/quillmar.ini.example",
                          std::ios::binary);
    std::stringstream text;
    text << example.rdbuf();
    return text.str();
}

// The example the packages ship is the text a first start writes, with this system's ends of
// line: the two cannot drift apart.
TEST(SettingsExampleTest, IsTheTextAFirstStartWrites) {
    const std::string shipped = ShippedExample();
    ASSERT_FALSE(shipped.empty());
    std::string built = ExampleSettingsText();
#ifdef _WIN32
    // Notepad's line ends: every line ends in CR LF.
    const std::string lineFeeds = std::regex_replace(built, std::regex("\r\n"), "\n");
    EXPECT_EQ(built.size() - lineFeeds.size(),
              static_cast<std::size_t>(std::count(lineFeeds.begin(), lineFeeds.end(), '\n')));
    built = lineFeeds;
#endif
    EXPECT_EQ(built.find('\r'), std::string::npos);
    EXPECT_EQ(built, shipped);
}

// Every key the program reads is there, under its own section, with an empty value and a
// comment right above it; the example holds no key the program does not read (a misspelt one
// would be ignored without a word). Read as settings, it sets nothing and refuses nothing.
TEST(SettingsExampleTest, HoldsEveryKeyEmptyUnderItsComment) {
    const std::string text = ShippedExample();
    std::set<std::string> inExample;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    std::string previous;
    while (std::getline(lines, line)) {
        if (line.starts_with("[")) {
            section = line.substr(1, line.find(']') - 1);
        } else if (!line.empty() && !line.starts_with(";")) {
            ASSERT_TRUE(line.ends_with("=")) << "a value in the example: " << line;
            EXPECT_TRUE(previous.starts_with("; ")) << line << " has no comment above it";
            inExample.insert(section + "/" + line.substr(0, line.size() - 1));
        }
        previous = line;
    }
    std::set<std::string> read;
    for (const SettingsKey& key : Settings::Keys()) {
        read.insert(std::string(key.section) + "/" + key.name);
    }
    EXPECT_EQ(inExample, read);

    testing::TempDir dir;
    const std::string path = dir.File("example.ini");
    std::ofstream(path, std::ios::binary) << ExampleSettingsText();
    for (const SettingsKeyCheck& check : Settings::Check(path)) {
        EXPECT_EQ(check.state, SettingsKeyCheck::State::Missing) << check.key.name;
    }
}

}  // namespace
}  // namespace quillmar
