#pragma once

#include <functional>
#include <optional>
#include <string>

#include "production/RecordTime.h"
#include "production/UnitTally.h"
#include "record/DatabaseSession.h"

namespace quillmar {

// Which rows of the units table a report counts: from a moment on, of one station; all when
// not given.
struct TallyFilter {
    std::optional<RecordSeconds> since;
    std::string station;
};

// The tally of the units table, counted by the database (aggregates over the rows, never the
// rows themselves), as UnitTally counts a record file: runs by type, image, station and slot,
// failed runs by reason; units by the latest run of each serial number (a run without one
// being a unit of its own), in the order the runs ended, and the rows came for runs that
// ended in the same second, and by the quarter hour of their first run when `byPeriod`. A
// failure text when it cannot be read.
std::optional<std::string> TallyUnitTable(DatabaseSession& session, const TallyFilter& filter,
                                          bool byPeriod, UnitTally& tally);

// Hands each failed run to `each` in that same order, fetched a few hundred at a time.
std::optional<std::string> EachFailedRun(DatabaseSession& session, const TallyFilter& filter,
                                         const std::function<void(const UnitRecord&)>& each);

// Hands each run of the unit of serial number `serial` to `each`, in that same order, through
// the table's index on the serial number.
std::optional<std::string> EachRunOfUnit(DatabaseSession& session, const TallyFilter& filter,
                                         const std::string& serial,
                                         const std::function<void(const UnitRecord&)>& each);

}  // namespace quillmar
