#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ReportRequest.h"
#include "production/UnitTally.h"

namespace quillmar::cli {

// The one line a station prints for a unit: "PASS ZC2411000123 HID1 Tarvo Zentaris Charger
// V2.31 10.58 s", and for a failure or a refusal ("REFUSED ...") the run's message after it. A device without a serial
// number shows "-". Not yet made safe for a terminal.
std::string UnitLine(const UnitRecord& record);
std::string UnitLine(const UnitRecordView& record);

// Hands each failed run's record to the function it is given, in the order they came: for a
// tally too large to keep them, a second pass over the record.
using EachFailure = std::function<void(const std::function<void(const UnitRecordView&)>&)>;

// A count as a JSON object: {passed, failed, refused}.
nlohmann::json CountJson(const UnitTally::Count& count);

// A run's record as the object its record line holds (RecordLine), for a JSON document.
nlohmann::json RecordJson(const UnitRecordView& record);

// `part` of `whole` in per cent with one decimal, never rounded to 100.0 while part falls
// short of the whole, nor to 0.0 while it is more than nothing: "99.9", not "100.0", for
// 60 012 of 60 013.
std::string PercentText(long long part, long long whole);

// The units' line: "units: 10 passed, 1 failed; first-pass yield 81.8 % (9 of 11)".
std::string UnitsLine(const UnitTally& tally);

// What a report shows beyond the tally: units hour by hour (of a tally counted by period), in
// UTC or by the local clock.
struct TallyShape {
    bool byHour = false;
    bool localHours = false;
};

// The tally as the operator reads it: units, runs passed and failed, by device type, by image,
// by station when there are several, by slot, by hour when asked, and the failures: their
// reasons ranked, then each failed run; each line made safe for a terminal. The failures are
// the tally's own unless `failures` is given.
void PrintTally(std::ostream& out, const UnitTally& tally, const EachFailure& failures = {},
                const TallyShape& shape = {});

// The same as one JSON object: units ({passed, failed, refused}), firstPassYield (0 to 1, null
// without units passed or failed), passed, failed and refused (runs), byType, byImage,
// byStation, bySlot ({name: {passed, failed, refused}}), failureReasons ([{message, phase,
// runs, share}], the most frequent first), byHour when asked ([{hour, units, passed, failed,
// refused, firstPassYield}] for each hour that holds units) and failures (the failed runs'
// records).
nlohmann::json TallyJson(const UnitTally& tally, const TallyShape& shape = {});

// TallyJson() printed as the document of a command, indented, with the failures handed on one
// at a time rather than held.
void PrintTallyJson(std::ostream& out, const UnitTally& tally, const EachFailure& failures,
                    const TallyShape& shape = {});

// The runs of one unit, oldest first, as `report --serial` shows them: a line for the unit,
// then one for each run with its time, result, station, slot, port, image and the start of
// its SHA-256, message and detail.
void PrintUnitHistory(std::ostream& out, const std::string& serial,
                      const std::vector<UnitRecord>& runs);
// The same as one JSON object: serial, and runs (their records).
void PrintUnitHistoryJson(std::ostream& out, const std::string& serial,
                          const std::vector<UnitRecord>& runs);

// The refusal of `report --station NAME` for a record that holds no unit of that station: what
// it holds instead ("the record holds no station nosuch; it holds line2-east, line2-west").
std::string NoSuchStationText(const std::string& station, const std::set<std::string>& held);

// The refusal of `report --serial SN` for a record that holds no run of that unit among the
// runs counted ("the record holds no run of unit ZC1 at station east").
std::string NoRunText(const ReportRequest& request);

}  // namespace quillmar::cli
