#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "CliContext.h"
#include "ReportRequest.h"
#include "production/RecordSink.h"
#include "production/StationPresence.h"

namespace quillmar::cli {

// Where station --record sends its units: a JSONL file, or a database named by a
// "postgresql://" or "postgres://" URI, through the spool at `spool` (empty: the default place
// of a station named `station`). Throws CommandFailure when the station must not start.
std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string& station,
                                           const std::string& spool);

// What a station says of itself to the line.
struct StationFacts {
    std::string station;
    std::string host;
    std::string image;
    std::string imageVersion;
    std::string imageSha256;
};

// A station recording in a database keeps a row of its own beside its units, for the boards of
// the whole line; none for a record file (or a build without a database record).
std::unique_ptr<StationPresence> OpenStationPresence(const std::string& target,
                                                     const StationFacts& facts);

// Whether `target` names a database rather than a file.
bool IsDatabaseTarget(const std::string& target);

// report URI: the tally of the units table, counted by the database, or the runs of one
// unit, printed as those of a record file are.
void ReportDatabase(const CliContext& context, const std::string& uri,
                    const ReportRequest& request);

// What a station says of its record while it runs: the sink's notes, and how many units wait
// for the database whenever another one waits, when none does any more, and while a backlog
// drains, every kDrainingEvery.
class RecordNotes {
public:
    static constexpr std::chrono::seconds kDrainingEvery{10};

    explicit RecordNotes(RecordSink& sink) : sink_(sink) {}
    std::vector<std::string> Take();

private:
    RecordSink& sink_;
    int seen_ = 0;  // at the last look
    int said_ = 0;  // in the last line
    std::chrono::steady_clock::time_point saidAt_{};
};

}  // namespace quillmar::cli
