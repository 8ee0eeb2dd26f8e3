#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "production/UnitTally.h"

namespace quillmar::cli {

// The one line a station prints for a unit: "PASS ZC2411000123 HID1 Tarvo Zentaris Charger
// V2.31 10.58 s", and for a failure the run's message after it. A device without a serial
// number shows "-". Not yet made safe for a terminal.
std::string UnitLine(const UnitRecord& record);

// Hands each failed run's record to the function it is given, in the order they came: for a
// tally too large to keep them, a second pass over the record.
using EachFailure = std::function<void(const std::function<void(const UnitRecord&)>&)>;

// The units' line: "units: 10 passed, 1 failed; first-pass yield 81.8 % (9 of 11)".
std::string UnitsLine(const UnitTally& tally);

// The tally as the operator reads it: units, runs passed and failed, by device type, by image,
// by station when there are several, and the failures, each line made safe for a terminal. The
// failures are the tally's own unless `failures` is given.
void PrintTally(std::ostream& out, const UnitTally& tally, const EachFailure& failures = {});

// The same as one JSON object: units ({passed, failed}), firstPassYield (0 to 1, null without
// units), passed and failed (runs), byType, byImage, byStation ({name: {passed, failed}}) and
// failures
// (the failed runs' records).
nlohmann::json TallyJson(const UnitTally& tally);

// TallyJson() printed as the document of a command, indented, with the failures handed on one
// at a time rather than held.
void PrintTallyJson(std::ostream& out, const UnitTally& tally, const EachFailure& failures);

// The refusal of `report --station NAME` for a record that holds no unit of that station: what
// it holds instead ("the record holds no station nosuch; it holds line2-east, line2-west").
std::string NoSuchStationText(const std::string& station, const std::set<std::string>& held);

}  // namespace quillmar::cli
