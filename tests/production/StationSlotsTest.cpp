// The slots file: the fixture's sockets by the names on the fixture, in its order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "production/StationSlots.h"
#include "support/TestFiles.h"

namespace quillmar::testing {
namespace {

using ::testing::HasSubstr;

void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(StationSlotsTest, NamesSocketsInTheFixturesOrderAndTheRestByLocation) {
    TempDir dir;
    const std::string path = dir.File("fixture.ini");
    WriteText(path, "; bench 3\n[Other]\nA9 = 9-9\n[slots]\n B2 = 1-1.2 \nA1=1-1.1\n# done\n");

    const StationSlots slots = StationSlots::Read(path);

    ASSERT_EQ(slots.NamedSlots().size(), 2u);
    EXPECT_EQ(slots.NamedSlots()[0].name, "B2");
    EXPECT_EQ(slots.NamedSlots()[1].location, "1-1.1");
    EXPECT_EQ(slots.NameOf({"Tarvo Zentaris Charger", "", "HID3", "1-1.1", "/dev/hidraw3"}), "A1");
    EXPECT_EQ(slots.NameOf({"Tarvo ESC", "ZE1", "/dev/ttyACM0", "1-4", "/dev/ttyACM0"}), "1-4");
    EXPECT_EQ(slots.NameOf({"Tarvo ESC", "ZE1", "/dev/ttyACM0", "", "/dev/ttyACM0"}),
              "/dev/ttyACM0");
}

TEST(StationSlotsTest, AFileThatDoesNotNameEachSocketOnceIsRefusedWithWhere) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"A1 = 1-1.1\n", "no slot in a [Slots] section"},
        {"[Slots]\n", "no slot in a [Slots] section"},
        {"[Slots]\nA1 1-1.1\n", "line 2: give each slot as NAME = LOCATION"},
        {"[Slots]\nA1 =\n", "line 2: give each slot as NAME = LOCATION"},
        {"[Slots]\nA1 = 1-1.1\nA1 = 1-1.2\n", "line 3: the slot A1 is named twice"},
        {"[Slots]\nA1 = 1-1.1\nA2 = 1-1.1\n", "the location 1-1.1 is given to two slots"},
        {"[Slots]\nA\x1b[2J = 1-1.1\n", "give each slot as NAME = LOCATION"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.File("slots.ini");
        WriteText(path, c.text);
        try {
            StationSlots::Read(path);
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.says)) << c.text;
        }
    }
    // Not a file at all: refused before anything could wait on it.
    EXPECT_THROW(StationSlots::Read(dir.File("")), std::runtime_error);
}

}  // namespace
}  // namespace quillmar::testing
