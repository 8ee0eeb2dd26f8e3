#include <gtest/gtest.h>

#include "production/SerialNumberAdvance.h"

namespace quillmar {
namespace {

struct AdvanceCase {
    const char* before;
    const char* after;
};
void PrintTo(const AdvanceCase& c, std::ostream* out) {
    *out << '"' << c.before << "\" -> \"" << c.after << '"';
}

class SerialNumberAdvanceTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(SerialNumberAdvanceTest, KeepsThePrefixAndCountsTheSuffix) {
    EXPECT_EQ(AdvanceSerialNumber(GetParam().before), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, SerialNumberAdvanceTest,
    ::testing::Values(AdvanceCase{"ZC24110009", "ZC24110010"},
                      AdvanceCase{"ZC24110000", "ZC24110001"},
                      AdvanceCase{"ZC24110998", "ZC24110999"},
                      AdvanceCase{"ZC24110999", "ZC241101000"},  // four digits from 1000 on
                      AdvanceCase{"ZC2411", "ZC2411001"},        // shorter than the prefix
                      AdvanceCase{"", "001"},
                      AdvanceCase{"ZC24110", "ZC24110001"},     // no counter at all
                      AdvanceCase{"ZC24110AB", "ZC24110001"},   // no digits: counts from 0
                      AdvanceCase{"ZC241101x5", "ZC24110002"},  // stops at the first non-digit
                      AdvanceCase{"ZC2411005", "ZC24110006"},   // a two-digit counter
                      AdvanceCase{"ZC2411099999999999", "ZC241101000000000"}));  // nine digits read

}  // namespace
}  // namespace quillmar
