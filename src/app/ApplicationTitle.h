#pragma once

#include <string_view>

namespace quillmar {

// The caption of the application's own message boxes (as opposed to the runs' "Error",
// "Info" and "Success" boxes).
inline constexpr std::string_view kApplicationTitle = "Quillmar";

}  // namespace quillmar
