/*
 * Opens a record file and throws CommandFailure if that fails or the target is a database.
 */
#include "CliContext.h"
#include "RecordSinks.h"
#include "production/FileRecordSink.h"

namespace quillmar::cli {

std::unique_ptr<RecordSink> OpenRecordSink(const std::string& target, const std::string&,
                                           const std::string&) {
    if (IsDatabaseTarget(target)) {
        // Quotes the target only up to "://", since the rest of a URI may hold a password.
        throw CommandFailure("this build records in a file only: a database record (" +
                             target.substr(0, target.find("://")) + "://…) needs the Linux build");
    }
    auto file = std::make_unique<FileRecordSink>();
    if (auto failed = file->Open(target)) {
        throw CommandFailure(*failed);
    }
    return file;
}

}  // namespace quillmar::cli
