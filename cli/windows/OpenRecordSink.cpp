#include "CliContext.h"
#include "RecordSinks.h"
#include "production/FileRecordSink.h"

namespace quillmar::cli {

// Without the client library, a connection string is known by its form: a URI's scheme, or a
// first word of lower-case letters and '_' followed by '=' ("host=…", "dbname=…"), which no
// record file of a station is named like in practice (.\host=x.jsonl names one).
bool IsDatabaseTarget(const std::string& target) {
    if (target.starts_with("postgresql://") || target.starts_with("postgres://")) {
        return true;
    }
    std::size_t i = target.find_first_not_of(" \t");
    const std::size_t start = i;
    while (i < target.size() && ((target[i] >= 'a' && target[i] <= 'z') || target[i] == '_')) {
        ++i;
    }
    if (i == start || i == std::string::npos) {
        return false;
    }
    i = target.find_first_not_of(" \t", i);
    return i != std::string::npos && target[i] == '=';
}

std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string&,
                                           const std::string&) {
    if (IsDatabaseTarget(target)) {
        throw CommandFailure("this build records in a file only: a database record (" +
                             DatabaseTargetKind(target) + ") needs the Linux build");
    }
    auto file = std::make_unique<FileRecordSink>();
    if (auto failed = file->Open(target)) {
        throw CommandFailure(*failed);
    }
    return file;
}

}  // namespace quillmar::cli
