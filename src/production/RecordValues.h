#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "production/UnitRecord.h"

namespace quillmar {

// `text` as valid UTF-8: as it is when it is, otherwise with each byte that starts no
// well-formed sequence written as \xHH, so that what was given can still be read from it.
std::string VisibleUtf8(std::string_view text);

// Whether `text` is a moment the calendar has, in UTC, as the record writes it:
// "2025-03-07T14:02:11Z" (a fraction of a second after the seconds is taken too).
bool IsUtcTime(std::string_view text);

// What a shared record would refuse in the unit, in a sentence ("the time ... is not a UTC
// time"); nullopt when nothing. Its texts must be UTF-8 and its time a UTC time.
std::optional<std::string> UnitValueProblem(const UnitRecord& unit);

}  // namespace quillmar
