#include <set>

#include "RecordSinks.h"
#include "TallyText.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseSession.h"
#include "record/DatabaseTally.h"
#include "record/UnitTable.h"

namespace quillmar::cli {

void ReportDatabase(const CliContext& context, const std::string& uri,
                    const ReportRequest& request) {
    const std::string& station = request.station;
    const DatabaseAddress address(uri);
    const auto failure = [&address](const std::string& reason) {
        return CommandFailure(
            address.Invalid().empty()
                ? "cannot read the record in the " + address.Server() + ": " + reason
                : "cannot read the record: the connection URI cannot be read (" + reason + ")");
    };
    std::unique_ptr<DatabaseSession> session;
    std::string reason;
    if (DatabaseSession::Connect(address, session, reason) != DatabaseSession::Reach::Connected) {
        throw failure(reason);
    }
    const auto table = session->Run("SELECT to_regclass($1) IS NOT NULL", {UnitTable::kName});
    if (!table.ok) {
        throw failure(table.error);
    }
    if (table.rows.at(0).at(0) != "t") {
        throw failure(std::string("it has no table ") + UnitTable::kName +
                      " (no station has recorded in it)");
    }
    if (!station.empty()) {
        const auto held = session->Run(std::string("SELECT DISTINCT station FROM ") +
                                       UnitTable::kName + " ORDER BY station");
        if (!held.ok) {
            throw failure(held.error);
        }
        std::set<std::string> names;
        for (const auto& row : held.rows) {
            names.insert(row.at(0));
        }
        if (!names.contains(station)) {
            throw CommandFailure(NoSuchStationText(station, names));
        }
    }
    const TallyFilter filter{request.since, station};
    if (!request.serial.empty()) {
        std::vector<UnitRecord> runs;
        if (auto failed = EachRunOfUnit(*session, filter, request.serial,
                                        [&runs](const UnitRecord& run) { runs.push_back(run); })) {
            throw failure(*failed);
        }
        if (runs.empty()) {
            throw CommandFailure(NoRunText(request));
        }
        if (context.json) {
            PrintUnitHistoryJson(context.Out(), request.serial, runs);
        } else {
            PrintUnitHistory(context.Out(), request.serial, runs);
        }
        return;
    }
    UnitTally tally;
    if (auto failed = TallyUnitTable(*session, filter, request.byHour, tally)) {
        throw failure(*failed);
    }
    const EachFailure failures = [&](const std::function<void(const UnitRecordView&)>& each) {
        if (auto failed = EachFailedRun(*session, filter,
                                        [&each](const UnitRecord& run) { each(ViewOf(run)); })) {
            throw failure(*failed);
        }
    };
    const TallyShape shape{request.byHour, request.localHours};
    if (context.json) {
        PrintTallyJson(context.Out(), tally, failures, shape);
        return;
    }
    PrintTally(context.Out(), tally, failures, shape);
}

}  // namespace quillmar::cli
