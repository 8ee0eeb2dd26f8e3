#include <gtest/gtest.h>

#include "upgrade/SerialFixture.h"

namespace quillmar::testing {
namespace {

class SerialPtyTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SerialPtyTest, DeviceHoldsExactlyTheBody) {
    PtyFixture bench;
    const TestImage image = bench.Image(GetParam());
    bench.Flash(image);
    ExpectSuccess(bench.view, bench.dialog);
    EXPECT_TRUE(bench.device->Complaints().empty());
    EXPECT_TRUE(bench.device->Complete());
    EXPECT_EQ(bench.device->Body(), image.body);
    // The record at 9600 baud, the wake at 128000: a recognised device is woken once.
    EXPECT_EQ(bench.device->TypeCheckBauds(), std::vector<std::uint32_t>{9600});
    EXPECT_EQ(bench.device->WakeBauds(), std::vector<std::uint32_t>{128000});
    EXPECT_EQ(bench.view.ProgressUpper(), static_cast<int>(GetParam() / 16));
}

// Nothing, less than one block, whole blocks only, whole blocks and a short one.
INSTANTIATE_TEST_SUITE_P(Bodies, SerialPtyTest, ::testing::Values(0, 8, 64, 1000));

}  // namespace
}  // namespace quillmar::testing
