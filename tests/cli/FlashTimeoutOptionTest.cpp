#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/CliInProcess.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

struct TimeoutCase {
    std::string value;
    bool accepted;

    // GoogleTest finds this by argument-dependent lookup, so a failing case is shown as `--timeout
    // 5s` instead of a dump of the struct's bytes.
    friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << "--timeout " << c.value; }
};

class FlashTimeoutOptionTest : public ::testing::TestWithParam<TimeoutCase> {};

// An accepted value gets as far as the image (missing here, so status 1); a refused one is a
// usage error, told in one short line.
TEST_P(FlashTimeoutOptionTest, TakesFiniteSecondsUpToADay) {
    const testing::TempDir dir;
    const auto result =
        testing::CliInProcess().Run({"--simulate", "flash", dir.File("missing.bin"), "--port",
                                     "HID1", "--timeout", GetParam().value});
    if (GetParam().accepted) {
        EXPECT_EQ(result.status, 1) << result.errors;
        return;
    }
    EXPECT_EQ(result.status, 2) << result.errors;
    const std::string firstLine = result.errors.substr(0, result.errors.find('\n'));
    EXPECT_NE(firstLine.find("--timeout"), std::string::npos) << result.errors;
    EXPECT_NE(firstLine.find("86400"), std::string::npos) << result.errors;
    EXPECT_LT(firstLine.size(), 120u) << result.errors;
}

// The values sit around the edges of the range: 86400 is still accepted and 86400.5 is not, 0.5 is
// accepted and 0 is not. 1e30 is a finite double far above the limit, while 1e309 exceeds the
// largest double (about 1.8e308). In "5s" a number is followed by text that must not be dropped
// silently.
INSTANTIATE_TEST_SUITE_P(Values, FlashTimeoutOptionTest,
                         ::testing::Values(TimeoutCase{"60", true}, TimeoutCase{"0.5", true},
                                           TimeoutCase{"86400", true}, TimeoutCase{"nan", false},
                                           TimeoutCase{"NaN", false}, TimeoutCase{"inf", false},
                                           TimeoutCase{"-inf", false}, TimeoutCase{"1e30", false},
                                           TimeoutCase{"1e309", false},
                                           TimeoutCase{"86400.5", false}, TimeoutCase{"0", false},
                                           TimeoutCase{"-5", false}, TimeoutCase{"5s", false},
                                           TimeoutCase{"", false}));

}  // namespace
}  // namespace quillmar
