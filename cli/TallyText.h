#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "production/UnitTally.h"

namespace quillmar::cli {

// The one line a station prints for a unit: "PASS ZC2411000123 HID1 Tarvo Zentaris Charger
// V2.31 10.58 s", and for a failure the run's message after it. A device without a serial
// number shows "-". Not yet made safe for a terminal.
std::string UnitLine(const UnitRecord& record);

// The tally as the operator reads it: passed and failed, by device type, by image, and the
// failures, each line made safe for a terminal.
void PrintTally(std::ostream& out, const UnitTally& tally);

// The same as one JSON object: passed, failed, byType, byImage ({name: {passed, failed}}) and
// failures (the failed units' records).
nlohmann::json TallyJson(const UnitTally& tally);

}  // namespace quillmar::cli
