// The figures the station's boards show, from the units as they end.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <regex>

#include "BoardMetrics.h"
#include "StationBoard.h"
#include "TerminalBoard.h"
#include "platform/VirtualClock.h"

namespace quillmar::cli {
namespace {

constexpr std::uint64_t kMinute = 60 * 1000;

UnitRecord Unit(const std::string& serial) {
    UnitRecord unit;
    unit.serial = serial;
    unit.passed = true;
    unit.slot = "A1";
    return unit;
}

// Units per hour are those that ended in the last hour, shown once a unit has ended and five
// minutes have passed; never a projection of the first seconds.
TEST(StationBoardFiguresTest, UnitsPerHourCountTheLastHourOnceThereIsEnoughBehindThem) {
    VirtualClock clock;
    StationBoard board(clock, "line2-east", StationBoard::Image{});
    EXPECT_EQ(board.Take().unitsPerHour, std::nullopt) << "no unit yet";

    clock.Advance(10 * 1000);
    board.Ended(Unit("ZC1"));
    board.Ended(Unit("ZC2"));
    EXPECT_EQ(board.Take().unitsPerHour, std::nullopt) << "two units after ten seconds";

    clock.Advance(5 * kMinute);
    ASSERT_TRUE(board.Take().unitsPerHour.has_value());
    EXPECT_NEAR(*board.Take().unitsPerHour, 2.0 * 60 / 5.1667, 0.01);

    // An hour on, with one more unit near its end: the first two have left the window.
    clock.Advance(60 * kMinute);
    board.Ended(Unit("ZC3"));
    ASSERT_TRUE(board.Take().unitsPerHour.has_value());
    EXPECT_DOUBLE_EQ(*board.Take().unitsPerHour, 1.0);
}

// A unit that refused the image shows as refused on its slot and counts apart on every board:
// not failed, not among the failures, in no yield.
TEST(StationBoardFiguresTest, ARefusedUnitCountsApartOnEveryBoard) {
    VirtualClock clock;
    StationBoard board(clock, "line2-east", StationBoard::Image{});
    board.Ended(Unit("ZC1"));
    UnitRecord refused = Unit("ZC2");
    refused.passed = false;
    refused.refused = true;
    refused.message = "8003: The update file is in inconformity with the device.";
    board.Ended(refused);

    const StationBoard::View view = board.Take();
    const nlohmann::json state = BoardJson(view);
    const nlohmann::json& slot = state.at("slots").at(0);
    EXPECT_EQ(slot.at("state"), "refused");
    EXPECT_EQ(slot.at("action"), "unplug");
    EXPECT_EQ(slot.at("units"), (nlohmann::json{{"passed", 1}, {"failed", 0}, {"refused", 1}}));
    EXPECT_EQ(slot.at("refusedRuns"), 1);
    EXPECT_EQ(state.at("tally").at("failed"), 0);
    EXPECT_EQ(state.at("tally").at("refused"), 1);
    EXPECT_EQ(state.at("tally").at("firstPassYield"), 1.0);
    EXPECT_TRUE(state.at("failures").empty());
    EXPECT_EQ(state.at("lastUnits").at(1).at("result"), "refused");

    const std::string metrics = MetricsText(view);
    EXPECT_TRUE(std::regex_search(
        metrics, std::regex("quillmar_units\\{[^}]*slot=\"A1\"[^}]*result=\"refused\"\\} 1\n")))
        << metrics;
    EXPECT_TRUE(std::regex_search(
        metrics, std::regex("quillmar_units\\{[^}]*slot=\"A1\"[^}]*result=\"failed\"\\} 0\n")))
        << metrics;

    std::string lines;
    for (const std::string& line : TerminalBoard(false).Lines(view, 120)) {
        lines += line + "\n";
    }
    EXPECT_NE(lines.find("REFUSED: the image is not for this device  (unplug)  [1 passed, 0 "
                         "failed, 1 refused]"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("units 1 passed, 0 failed, 1 refused, first-pass yield 100.0 %"),
              std::string::npos)
        << lines;
}

}  // namespace
}  // namespace quillmar::cli
