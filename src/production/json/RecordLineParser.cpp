// The record line parser of a build without simdjson (the Windows build): each line read whole
// by the JSON library, as the station's own reading does.
#include <optional>

#include "production/RecordReader.h"

namespace quillmar {

struct RecordLineParser::State {
    std::optional<UnitRecord> record;
};

RecordLineParser::RecordLineParser() : state_(std::make_unique<State>()) {}

RecordLineParser::~RecordLineParser() = default;

bool RecordLineParser::Parse(const RecordLineView& line, UnitRecordView& record, std::string& error,
                             Fields) {
    state_->record = ParseRecordLine(line.text, error);
    if (!state_->record) {
        return false;
    }
    record = ViewOf(*state_->record);
    return true;
}

}  // namespace quillmar
