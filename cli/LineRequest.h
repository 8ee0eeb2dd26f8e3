#pragma once

#include <optional>
#include <string>

#include "production/RecordTime.h"

namespace quillmar::cli {

// What `line` is asked for.
struct LineRequest {
    std::string uri;
    std::optional<RecordSeconds> since;  // units that ended from then on: the start of today
    std::string station;                 // that station alone; all when empty
    std::string board;                   // [ADDR:]PORT of the browser board; empty for none
    bool json = false;                   // the state once, as JSON
    // A station that has not said that it lives for this long is shown "quiet".
    int quietAfterSeconds = 30;
};

}  // namespace quillmar::cli
