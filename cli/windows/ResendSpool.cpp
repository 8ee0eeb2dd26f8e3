#include "RecordSinks.h"

namespace quillmar::cli {

void ResendSpool(const CliContext&, const std::string&) {
    throw CommandFailure(
        "this build records in a file only: a database record's spool needs the Linux build");
}

}  // namespace quillmar::cli
