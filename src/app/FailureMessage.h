#pragma once

#include <string>
#include <string_view>

#include "online/DownloadService.h"

namespace quillmar {

// The text of an online-update failure box: the headline ("Connecting server failed.",
// "Download failed."), the code in eight hex digits, and the failure's text, or "No message
// available." when it has none.
std::string FailureMessage(std::string_view headline, const TransferError& error);

}  // namespace quillmar
