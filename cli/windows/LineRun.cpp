#include "LineRun.h"

#include "Commands.h"

namespace quillmar::cli {

std::string BoardAddressCheck(const std::string&) {
    return {};
}

void RunLine(const CliContext&, const LineRequest&) {
    throw CommandFailure("this build has no database record: line needs the Linux build");
}

}  // namespace quillmar::cli
