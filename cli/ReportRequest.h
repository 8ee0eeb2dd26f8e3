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

}  // namespace quillmar::cli
