#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// What the user does to get access to a device that refused to open, in this system's terms
// (Linux: the udev rules where they are and how to load them; Windows: the program holding it).
std::string PermissionHint();

// Whether a system error text says that access was refused.
bool IsPermissionError(std::string_view error);

// The system's own words for an open refused for want of access, as the device layers report it
// (strerror(EACCES) on Linux, the text of ERROR_ACCESS_DENIED on Windows).
std::string AccessRefusedText();

}  // namespace quillmar
