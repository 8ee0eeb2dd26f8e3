#include "RecordSinks.h"

namespace quillmar::cli {

std::unique_ptr<StationPresence> OpenStationPresence(RecordSink&, const StationFacts&) {
    return nullptr;  // this build records in files only
}

}  // namespace quillmar::cli
