// The figures the station's boards show, from the units as they end.

#include <gtest/gtest.h>

#include <optional>

#include "StationBoard.h"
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

}  // namespace
}  // namespace quillmar::cli
