#pragma once

#include <string>

namespace quillmar {

// The next serial number of a production line: the first seven characters stay, the counter
// from the eighth character on (at most nine of them, read like strtol: leading blanks and a
// sign allowed, stops at the first non-digit, 0 when there is none) goes up by one and is
// written back with at least three digits. "AB12345009" gives "AB12345010"; "AB12345999" gives
// "AB123451000"; a number shorter than seven characters gets "001" appended.
std::string AdvanceSerialNumber(const std::string& serialNumber);

}  // namespace quillmar
