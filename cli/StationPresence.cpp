#include <chrono>

#include "RecordSinks.h"
#include "production/RecordTime.h"
#include "record/DatabaseRecordSink.h"

namespace quillmar::cli {
namespace {

// The station's row rides on its record's connection: what the station says goes to the sink,
// whose sending thread writes it, and whose end gives the last state its chance to arrive.
class RecordedPresence : public StationPresence {
public:
    explicit RecordedPresence(DatabaseRecordSink& sink) : sink_(sink) {}
    void Set(StationMode mode) override { sink_.SetStationState(mode); }
    void Close(std::chrono::milliseconds) override {}

private:
    DatabaseRecordSink& sink_;
};

}  // namespace

std::unique_ptr<StationPresence> OpenStationPresence(RecordSink& record,
                                                     const StationFacts& facts) {
    auto* database = dynamic_cast<DatabaseRecordSink*>(&record);
    if (database == nullptr) {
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
    database->KeepStationRow(row);
    return std::make_unique<RecordedPresence>(*database);
}

}  // namespace quillmar::cli
