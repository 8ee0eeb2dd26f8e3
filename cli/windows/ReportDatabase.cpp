#include "RecordSinks.h"

namespace quillmar::cli {

void ReportDatabase(const CliContext&, const std::string& uri, const ReportRequest&) {
    throw CommandFailure("this build reads record files only: a database record (" +
                         DatabaseTargetKind(uri) + ") needs the Linux build");
}

}  // namespace quillmar::cli
