#pragma once

#include <functional>
#include <optional>
#include <string>

#include "production/UnitTally.h"
#include "record/DatabaseSession.h"

namespace quillmar {

// Which rows of the units table a report counts: from a UTC time on (as report --since takes
// it, "2025-03-07" or "2025-03-07T08:30[:SS]", without a zone), of one station; empty for all.
struct TallyFilter {
    std::string since;
    std::string station;
};

// The tally of the units table, counted by the database (aggregates over the rows, never the
// rows themselves), as UnitTally counts a record file: runs by type, image and station; units
// by the latest run of each serial number (a run without one being a unit of its own), in the
// order the runs ended, and the rows came for runs that ended in the same second. A failure
// text when it cannot be read.
std::optional<std::string> TallyUnitTable(DatabaseSession& session, const TallyFilter& filter,
                                          UnitTally& tally);

// Hands each failed run to `each` in that same order, fetched a few hundred at a time.
std::optional<std::string> EachFailedRun(DatabaseSession& session, const TallyFilter& filter,
                                         const std::function<void(const UnitRecord&)>& each);

}  // namespace quillmar
