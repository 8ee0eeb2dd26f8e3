#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppendFile.h"
#include "production/UnitRecord.h"

namespace quillmar {

// A unit on its way to the shared record: the id the station gave it, and its record.
struct SpooledUnit {
    std::string id;
    UnitRecord record;

    bool operator==(const SpooledUnit&) const = default;
};

// The unit as one line: its record line with "unitId" added.
std::string SpoolLine(const SpooledUnit& unit);
std::optional<SpooledUnit> ParseSpoolLine(std::string_view line, std::string& error);

// The station's spool: a JSONL file on this machine that holds every unit the database does not
// have yet, oldest first. A unit is on disk before Add returns, as in a record file, and leaves
// the file only once the database has it, so a station that stops or is killed loses none: the
// next one to open the file sends them.
//
// One station at a time: Open takes a lock beside the file (PATH.lock) that a second station
// given the same spool is refused by. Not safe for threads; its owner keeps it under a lock.
class UnitSpool {
public:
    UnitSpool() = default;
    ~UnitSpool();
    UnitSpool(const UnitSpool&) = delete;
    UnitSpool& operator=(const UnitSpool&) = delete;

    // Opens the spool (its folder and the file are made when missing) and reads the units a
    // station left in it. A symbolic link is followed once, here: the file it names is the
    // spool. A text naming the path and the reason when it cannot be used.
    std::optional<std::string> Open(const std::string& path);
    // What was in the file and is no unit (a line cut short when the machine stopped while it
    // was written), one text per line, said once.
    std::vector<std::string> TakeSkipped();

    std::optional<std::string> Add(const SpooledUnit& unit);
    // Up to `limit` of the oldest units.
    std::vector<SpooledUnit> Oldest(std::size_t limit) const;
    // Takes the `count` oldest units out, the file included (written anew beside it, then
    // renamed over it). The units are gone from Size() even when the file could not be
    // rewritten: they are in the database, and the next station to read them sends them again
    // to no effect.
    std::optional<std::string> DropOldest(std::size_t count);

    std::size_t Size() const { return units_.size(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int lock_ = -1;
    std::optional<AppendFile> file_;
    std::deque<SpooledUnit> units_;
    std::vector<std::string> skipped_;
};

// Where a station named `station` keeps its spool when not told: under the user's state
// folder, $XDG_STATE_HOME/quillmar/spool/STATION.jsonl (~/.local/state/… when it is not set),
// with every character of the name that is not a letter, a digit, '-', '_' or '.' as '_'.
// Empty when neither the variable nor a home folder is known.
std::string DefaultSpoolPath(const std::string& station);

}  // namespace quillmar
