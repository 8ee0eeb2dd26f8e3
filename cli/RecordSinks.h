#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliContext.h"
#include "ReportRequest.h"
#include "production/RecordSink.h"
#include "production/StationPresence.h"

namespace quillmar::cli {

// Where station --record sends its units: a JSONL file, or a database named by a connection
// string (a "postgresql://" or "postgres://" URI, or key/value pairs such as "host=db.line2
// dbname=units"), through the spool at `spool` (empty: the default place of a station named
// `station`). Throws CommandFailure when the station must not start.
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
// the whole line, sent by its record (which must outlive it); none for a record file (or a
// build without a database record).
std::unique_ptr<StationPresence> OpenStationPresence(RecordSink& record, const StationFacts& facts);

// Whether `target` names a database rather than a file (on Linux, as the client library's
// parser reads it).
bool IsDatabaseTarget(const std::string& target);
// How a message names the database `target` without what it holds: "postgresql://…", or "a
// connection string".
std::string DatabaseTargetKind(const std::string& target);

// report URI: the tally of the units table, counted by the database, or the runs of one
// unit, printed as those of a record file are.
void ReportDatabase(const CliContext& context, const std::string& uri,
                    const ReportRequest& request);

// record resend SPOOL: puts what the station set aside beside its spool back in it, saying how
// many units went back and why each line that stays does. Throws CommandFailure when the spool
// cannot be used or a line stays.
void ResendSpool(const CliContext& context, const std::string& spool);

// What a station says of its record while it runs: the sink's notes, and, once units have
// waited for the database kQuietFor (a unit on its way is not news), how many wait whenever
// another one does, when none does any more, and while a backlog drains, every kDrainingEvery.
class RecordNotes {
public:
    static constexpr std::chrono::seconds kQuietFor{2};
    static constexpr std::chrono::seconds kDrainingEvery{10};

    explicit RecordNotes(RecordSink& sink) : sink_(sink) {}
    std::vector<std::string> Take();

private:
    RecordSink& sink_;
    int seen_ = 0;  // at the last look
    int said_ = 0;  // in the last line
    bool looked_ = false;
    std::chrono::steady_clock::time_point saidAt_{};
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
};

}  // namespace quillmar::cli
