#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceEntry.h"
#include "production/RecordSink.h"
#include "production/StationSlots.h"
#include "production/UnitRecord.h"
#include "production/UnitRunner.h"

namespace quillmar {

// What every unit of one station has in common in its record.
struct StationIdentity {
    std::string host;     // UTF-8
    std::string station;  // as the operator gave it; its host name when empty
    std::string toolVersion;
    std::string image;  // the image's file name, without its folder
    std::string imageSha256;
    std::string imageVersion;
    std::string imageType;
};

// The record a station keeps of the units it writes: each unit's record made from what its run
// did and kept in the sink (a file, or the spool of a shared record) before the station starts
// another unit on its slot. Keeping takes no lock of the station's or of whoever shows the
// units, and never waits on a network: a sink's keeping is its own disk's.
//
// Every text of a record is UTF-8. Device texts come through `deviceText`; a station name that
// is not UTF-8 is kept with its bad bytes escaped (\xFF), which a note says once.
class StationRecord {
public:
    struct Kept {
        UnitRecord unit;
        // Why the unit could not be kept, which ends the station; nullopt when it was.
        std::optional<std::string> failure;
    };

    // `sink` may be null: the units are made, and kept nowhere.
    StationRecord(StationIdentity identity, StationSlots slots, RecordSink* sink,
                  std::function<std::string(std::string_view)> deviceText);

    // Called on the station's thread when a unit whose run began has ended.
    Kept Keep(const DeviceEntry& device, const UnitOutcome& outcome);

    // What the operator should know of the record's values, each said once.
    std::vector<std::string> TakeNotes();
    const std::string& StationName() const { return identity_.station; }

private:
    StationIdentity identity_;
    StationSlots slots_;
    RecordSink* sink_;
    std::function<std::string(std::string_view)> deviceText_;
    std::vector<std::string> notes_;
};

}  // namespace quillmar
