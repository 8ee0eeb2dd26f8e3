#pragma once

#include <string>

#include "CliContext.h"
#include "LineRequest.h"

namespace quillmar::cli {

// line URI: the line's state once (--json), its board for a browser (--board), or its table on
// the terminal, until Ctrl+C. Throws CommandFailure.
void RunLine(const CliContext& context, const LineRequest& request);

// The --board check of `line` and `station`: empty when `text` is an [ADDR:]PORT.
std::string BoardAddressCheck(const std::string& text);

}  // namespace quillmar::cli
