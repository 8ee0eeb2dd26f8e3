#pragma once

#include <string>
#include <vector>

#include "CliHost.h"

namespace quillmar::cli {

// The command line run on `arguments` (those after the program's name) in `host`, as the
// program runs it: the commands' output and every error go to the host's streams. Returns the
// program's exit status.
int RunCli(const std::vector<std::string>& arguments, const CliHost& host);

}  // namespace quillmar::cli
