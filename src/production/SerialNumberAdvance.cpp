#include "production/SerialNumberAdvance.h"

#include <cstdio>
#include <cstdlib>

namespace quillmar {
namespace {

constexpr std::size_t kPrefixLength = 7;
constexpr std::size_t kCounterDigits = 9;

}  // namespace

std::string AdvanceSerialNumber(const std::string& serialNumber) {
    if (serialNumber.size() < kPrefixLength) {
        return serialNumber + "001";
    }
    const std::string counter = serialNumber.substr(kPrefixLength, kCounterDigits);
    // Nine digits at most, so the value and its successor fit a long everywhere.
    const long next = std::strtol(counter.c_str(), nullptr, 10) + 1;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%03ld", next);
    return serialNumber.substr(0, kPrefixLength) + suffix;
}

}  // namespace quillmar
