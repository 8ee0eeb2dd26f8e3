#pragma once

#include <optional>
#include <string>

#include "production/RecordTime.h"

namespace quillmar::cli {

// What `report` is asked for, of a record file or a database alike.
struct ReportRequest {
    std::optional<RecordSeconds> since;  // units that ended from then on; all when not given
    std::string station;                 // of that station; all when empty
    std::string serial;                  // the runs of that unit instead of the tally
    bool byHour = false;
    bool localHours = false;
};

// The --since check of `report` and `line`: empty when `text` is a UTC date (YYYY-MM-DD) or a
// date and time (YYYY-MM-DDTHH:MM[:SS]) the calendar has, else what is wrong with it.
std::string SinceCheck(const std::string& text);
// A --since that SinceCheck took, as a moment: a date alone is the start of its day, UTC.
std::optional<RecordSeconds> SinceTime(const std::string& text);
// The start of today by this machine's clock and time zone.
RecordSeconds StartOfToday();

}  // namespace quillmar::cli
