#pragma once

#include <memory>
#include <string>

#include "production/RecordSink.h"

namespace quillmar::cli {

// Where station --record sends its units: a JSONL file, or a database named by a
// "postgresql://" or "postgres://" URI, through the spool at `spool` (empty: the default place
// of a station named `station`). Throws CommandFailure when the station must not start.
std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string& station,
                                           const std::string& spool);

// Whether `target` names a database rather than a file.
bool IsDatabaseTarget(const std::string& target);

// What a station says of its record while it runs: the sink's notes, and how many units wait
// for the database whenever that changes.
class RecordNotes {
public:
    explicit RecordNotes(RecordSink& sink) : sink_(sink) {}
    std::vector<std::string> Take();

private:
    RecordSink& sink_;
    int waiting_ = 0;
};

}  // namespace quillmar::cli
