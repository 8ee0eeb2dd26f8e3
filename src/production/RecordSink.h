#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "production/UnitRecord.h"

namespace quillmar {

// Where a station keeps its units: a file of its own, or a database the line's stations share.
class RecordSink {
public:
    virtual ~RecordSink() = default;

    // Keeps the unit before the station starts another one. A text naming what failed when the
    // unit could not be kept anywhere, which ends the station.
    virtual std::optional<std::string> Keep(const UnitRecord& unit) = 0;
    // Units kept on this machine that the shared record does not hold yet.
    virtual int Waiting() const { return 0; }
    // Where the units go, as the station's banner names it; never holds a password.
    virtual std::string Where() const = 0;
    // What the operator should know of the record since the last call (the database went away,
    // came back), each said once.
    virtual std::vector<std::string> TakeNotes() { return {}; }
    // The station has ended: units still on their way get up to `limit` to arrive.
    virtual void Close(std::chrono::milliseconds limit) { (void)limit; }
};

}  // namespace quillmar
