#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// A moment of a station's record: seconds since 1970-01-01T00:00:00Z, a fraction of a second
// dropped.
using RecordSeconds = std::int64_t;

// Reads an ISO 8601 time as the record and the database take it: "2025-03-07T14:02:11Z",
// with or without seconds and their fraction, with an offset from UTC ("+01:00", "-0530",
// "+01") converted to UTC, and without a zone taken as UTC. A second 60 is the first second of
// the next minute and 24:00:00 the end of the day, as the database reads them. Nothing else:
// a date the calendar has not, or text of any other form, is nullopt.
std::optional<RecordSeconds> ParseRecordTime(std::string_view text);

// "2025-03-07T14:02:11Z".
std::string UtcTimeText(RecordSeconds moment);

// How far the local clock is ahead of UTC at `moment`, in seconds (the TZ variable's zone).
std::int64_t LocalOffsetSeconds(RecordSeconds moment);

// `seconds` divided by `step`, rounded down also before 1970.
constexpr std::int64_t FloorDivide(std::int64_t seconds, std::int64_t step) {
    return seconds / step - (seconds % step < 0 ? 1 : 0);
}

}  // namespace quillmar
