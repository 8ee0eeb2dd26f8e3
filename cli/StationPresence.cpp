#include <chrono>

#include "RecordSinks.h"
#include "production/RecordTime.h"
#include "record/DatabaseAddress.h"
#include "record/StationBeacon.h"

namespace quillmar::cli {

std::unique_ptr<StationPresence> OpenStationPresence(const std::string& target,
                                                     const StationFacts& facts) {
    if (!IsDatabaseTarget(target)) {
        return nullptr;
    }
    StationRow row;
    row.station = facts.station;
    row.host = facts.host;
    row.toolVersion = QUILLMAR_VERSION;
    row.image = facts.image;
    row.imageVersion = facts.imageVersion;
    row.imageSha256 = facts.imageSha256;
    row.startedAt = UtcTimeText(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
    return std::make_unique<StationBeacon>(target, row);
}

}  // namespace quillmar::cli
