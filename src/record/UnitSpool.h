#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JournalFile.h"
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

// A line of the spool as its sender reads it.
struct SpoolEntry {
    std::uint64_t end = 0;   // the file's offset just past its line break
    std::uint64_t line = 0;  // its number in the file, from 1
    std::string text;        // as the file holds it, without its line break
    std::optional<SpooledUnit> unit;
    std::string problem;  // why it is no unit, when it is not
};

// The station's spool: a JSONL file on this machine that holds every unit the database does not
// have yet, oldest first, in a journal that is only ever appended to. A unit is on disk before
// Add returns, as in a record file. What the database has is marked by a line of its own,
// {"sent":OFFSET,"line":LINE}: every line before the byte OFFSET (LINE lines) is done, and
// nothing else in the file changes. Once every line is done the file is emptied. Opening finds
// the last mark from the file's end and counts what follows it; reading goes on from there a
// piece at a time, so neither the size of the file nor that of the backlog sets a limit or
// the memory taken. A spool of a version that wrote no marks is read from its start.
//
// Nothing the database does not have leaves the file, except to a side file beside it: a unit
// the database refuses goes to PATH.refused (its line, with the reason and when), a line that is
// no unit to PATH.unreadable (said, with its line number and why, then the line as it was).
// Both are synced before the mark that passes the line is written, so a station killed at any
// moment loses none, and sends again at most what it had sent but not yet marked, which the
// database's key keeps out.
//
// One station at a time: Open takes a lock beside the file (PATH.lock) that a second station
// given the same spool is refused by. Not safe for threads: its owner keeps it under a lock,
// except that the reading calls (ReadNext) may go on outside it on the one thread that reads.
class UnitSpool {
public:
    UnitSpool() = default;
    ~UnitSpool();
    UnitSpool(const UnitSpool&) = delete;
    UnitSpool& operator=(const UnitSpool&) = delete;

    // Opens the spool (its folder and the file are made when missing), finds where the last
    // station left it and counts what waits. A symbolic link is followed once, here: the file
    // it names is the spool. A text naming the path and the reason when it cannot be used.
    std::optional<std::string> Open(const std::string& path);

    std::optional<std::string> Add(const SpooledUnit& unit);

    // The file's length as far as whole lines were written: what ReadNext may read up to.
    std::uint64_t End() const { return end_; }
    // Reads the lines after those read so far and before `upTo` (a length End() gave): at
    // least one when there is one, then more while there are fewer than `lines` and fewer
    // than `bytes` read. Marks and blank lines are passed over.
    std::optional<std::string> ReadNext(std::uint64_t upTo, std::size_t lines, std::size_t bytes,
                                        std::vector<SpoolEntry>& entries);
    // Whether every line written has been read.
    bool ReadAll() const { return readAt_ == end_; }

    // The entry, the oldest read and not done, is done: the database has its unit, or it went
    // to a side file. Only Mark makes that last.
    void Done(const SpoolEntry& entry);
    // Writes a mark for what is done, or empties the file when that is all of it.
    std::optional<std::string> Mark();

    // Sets the entry's unit aside in PATH.refused, with the database's reason; or, for an entry
    // that is no unit, its line in PATH.unreadable, with why. Synced before it returns; Done
    // and Mark follow.
    std::optional<std::string> SetAside(const SpoolEntry& entry, const std::string& reason);

    // Lines after the mark: units (and lines that are no unit) that wait.
    std::uint64_t Waiting() const { return waiting_; }
    // Units in PATH.refused, and lines in PATH.unreadable, that wait for record resend.
    std::uint64_t Refused() const { return refused_; }
    std::uint64_t Unreadable() const { return unreadable_; }

    const std::string& Path() const { return path_; }
    std::string RefusedPath() const { return path_ + ".refused"; }
    std::string UnreadablePath() const { return path_ + ".unreadable"; }

private:
    std::optional<std::string> FindMark();
    std::optional<std::string> CountWaiting();
    // Reads the file's lines from `from` up to `to` a piece at a time, handing each to `each`
    // with its offset.
    std::optional<std::string> EachLine(
        std::uint64_t from, std::uint64_t to,
        const std::function<void(std::string_view line, std::uint64_t offset)>& each) const;
    // Moves the reader past what is left to read when that is marks alone.
    void PassOverMarks();
    std::optional<std::string> Write(std::string_view text, bool sync);
    std::string Failure(const std::string& reason) const;
    std::string ReadFailure(const std::string& reason) const;

    std::string path_;
    FileLock lock_;
    JournalFile file_;
    std::uint64_t end_ = 0;       // whole lines written
    std::uint64_t done_ = 0;      // every line before this offset is done
    std::uint64_t doneLine_ = 0;  // lines before done_
    std::uint64_t marked_ = 0;    // done_ as the last mark wrote it
    std::uint64_t waiting_ = 0;
    std::uint64_t refused_ = 0;
    std::uint64_t unreadable_ = 0;

    // The reader's: what was read from the file and not yet handed out.
    std::uint64_t readAt_ = 0;  // the offset of the next line to hand out
    std::uint64_t readLine_ = 0;
    std::string buffer_;  // the file's bytes from readAt_ on
    std::uint64_t handedOut_ = 0;
    std::uint64_t doneCount_ = 0;
};

// Where a station named `station` keeps its spool when not told: under the user's state
// folder, $XDG_STATE_HOME/quillmar/spool/STATION.jsonl (~/.local/state/… when it is not set),
// with every character of the name that is not a letter, a digit, '-', '_' or '.' as '_'.
// Empty when neither the variable nor a home folder is known.
std::string DefaultSpoolPath(const std::string& station);

}  // namespace quillmar
