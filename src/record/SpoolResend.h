#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar {

// What putting the set-aside units back did.
struct Resent {
    std::uint64_t units = 0;  // put back at the spool's end, in their side files' order
    // A line that stays in its side file, and why: "west.jsonl.refused line 2: the time ... is
    // not a UTC time ...".
    std::vector<std::string> kept;
};

// Puts what was set aside beside the spool at `path` back in it, for the next station started
// with it to send: the units the database refused (PATH.refused) and the lines that were no
// unit (PATH.unreadable), once someone has corrected them. A line that is still no unit, or
// whose values the database would refuse, stays where it is. Each unit keeps its id, so one the
// database has already holds no second row. Takes the spool's lock: not while a station uses
// it. A failure text when the spool cannot be used.
std::optional<std::string> ResendSetAside(const std::string& path, Resent& resent);

}  // namespace quillmar
