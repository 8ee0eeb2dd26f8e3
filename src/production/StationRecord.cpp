#include "production/StationRecord.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "online/Utf8.h"
#include "production/RecordValues.h"
#include "upgrade/RunOutcome.h"

namespace quillmar {

StationRecord::StationRecord(StationIdentity identity, StationSlots slots, RecordSink* sink,
                             std::function<std::string(std::string_view)> deviceText)
    : identity_(std::move(identity)),
      slots_(std::move(slots)),
      sink_(sink),
      deviceText_(std::move(deviceText)) {
    if (identity_.station.empty()) {
        identity_.station = identity_.host;
    }
    if (!IsUtf8(identity_.station)) {
        // Read as some other encoding, the name would be another station's; escaped, it is the
        // name given, byte for byte, and the file and the database hold the same text.
        identity_.station = VisibleUtf8(identity_.station);
        notes_.push_back("record: the station name is not UTF-8; each unit records it as " +
                         identity_.station);
    }
}

StationRecord::Kept StationRecord::Keep(const DeviceEntry& device, const UnitOutcome& outcome) {
    Kept kept;
    UnitRecord& unit = kept.unit;
    unit.time = UtcTimestamp(std::chrono::system_clock::now());
    unit.host = identity_.host;
    unit.station = identity_.station;
    unit.toolVersion = identity_.toolVersion;
    unit.serial = deviceText_(device.serialText);
    unit.port = deviceText_(device.portText);
    unit.location = deviceText_(device.location);
    unit.slot = deviceText_(slots_.NameOf(device));
    unit.type = deviceText_(device.typeText);
    unit.image = identity_.image;
    unit.imageSha256 = identity_.imageSha256;
    unit.imageVersion = identity_.imageVersion;
    unit.imageType = identity_.imageType;
    unit.passed = outcome.passed;
    unit.refused = !outcome.passed && outcome.refused;
    unit.message = deviceText_(outcome.message);
    unit.detail = deviceText_(outcome.detail);
    unit.seconds = std::round(outcome.seconds * 100) / 100;
    unit.attempts = outcome.attempts;
    unit.phase = std::string(PhaseName(outcome.run.phase));
    unit.blocksSent = outcome.run.blocksSent;
    unit.blocks = outcome.run.blocks;
    unit.partialImage = outcome.run.partialImage;
    if (sink_ != nullptr) {
        kept.failure = sink_->Keep(unit);
    }
    return kept;
}

std::vector<std::string> StationRecord::TakeNotes() {
    return std::exchange(notes_, {});
}

}  // namespace quillmar
