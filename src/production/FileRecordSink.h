#pragma once

#include "platform/AppendFile.h"
#include "production/RecordSink.h"

namespace quillmar {

// The record as a JSONL file of the station's own: one line per unit, on disk before Keep
// returns.
class FileRecordSink : public RecordSink {
public:
    // The failure text when the file cannot take lines ("cannot append to ...").
    std::optional<std::string> Open(const std::string& path) { return file_.Open(path); }

    std::optional<std::string> Keep(const UnitRecord& unit) override {
        return file_.Append(RecordLine(unit));
    }
    std::string Where() const override { return file_.Path(); }

private:
    AppendFile file_;
};

}  // namespace quillmar
