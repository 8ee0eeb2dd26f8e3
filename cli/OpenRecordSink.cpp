#include "CliContext.h"
#include "RecordSinks.h"
#include "platform/SettingsLocations.h"
#include "production/FileRecordSink.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseRecordSink.h"
#include "record/UnitSpool.h"

namespace quillmar::cli {

bool IsDatabaseTarget(const std::string& target) {
    return IsDatabaseUri(target);
}

std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string& station,
                                           const std::string& spool) {
    if (!IsDatabaseTarget(target)) {
        auto file = std::make_unique<FileRecordSink>();
        if (auto failed = file->Open(target)) {
            throw CommandFailure(*failed);
        }
        return file;
    }
    std::string spoolPath = spool.empty() ? DefaultSpoolPath(station) : spool;
    if (spoolPath.empty()) {
        throw CommandFailure("no place for the spool: " + UnknownStatePlace() +
                             " (give --spool FILE)");
    }
    auto database = std::make_unique<DatabaseRecordSink>(target, spoolPath);
    if (auto failed = database->Open()) {
        throw CommandFailure(*failed);
    }
    return database;
}

}  // namespace quillmar::cli
