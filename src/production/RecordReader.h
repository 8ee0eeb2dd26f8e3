#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/RegularFileReader.h"
#include "production/UnitRecord.h"

namespace quillmar {

// A line handed on by ReadRecordLines may be read this far past its end (into the bytes after
// it, or into spare room), so that a parser that reads in wide steps needs no copy of it.
constexpr std::size_t kRecordLinePadding = 64;

// One line of a station's record as it is read.
struct RecordLineView {
    std::size_t number = 0;  // from 1
    std::string_view text;   // without its line break; empty when `tooLong`
    // Bytes readable from text.data() on, at least text.size() + kRecordLinePadding.
    std::size_t readable = 0;
    bool torn = false;     // the last line, without a line break: its writer was cut short
    bool tooLong = false;  // longer than kMaxRecordLineBytes: no unit record, and not kept
};

// A unit's line is well under a kilobyte; a longer one is no record line and is skipped
// without being held.
constexpr std::size_t kMaxRecordLineBytes = 64 * 1024;

// Reads the first `upTo` bytes of an opened record line by line, holding no more than one
// read's worth and one line, whatever the record's size. Empty on success, or why the file
// could not be read. A line's text is valid while `each` runs.
std::string ReadRecordLines(RegularFileReader& file, std::uint64_t upTo,
                            const std::function<void(const RecordLineView&)>& each);

// Reads record lines into views of their fields, as ParseRecordLine reads them, without
// copying what the tally does not keep. One parser serves one line at a time: what it gives
// is valid until its next line.
class RecordLineParser {
public:
    RecordLineParser();
    ~RecordLineParser();
    RecordLineParser(const RecordLineParser&) = delete;
    RecordLineParser& operator=(const RecordLineParser&) = delete;

    // What a caller needs of a line: every field, or those a UnitTally counts by (time,
    // result, serial number, station, host, slot, type, image, its version and SHA-256,
    // message and phase), the others left empty where leaving them is faster.
    enum class Fields { All, Tally };

    // False, with `error` saying why ("not JSON", "no serial number or no time", ...), when
    // the line is no unit record. A line without a station's name has its host's.
    bool Parse(const RecordLineView& line, UnitRecordView& record, std::string& error,
               Fields fields = Fields::All);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmar

namespace quillmar {

// A line of a record as ReadRecords hands it on: `record` when it is a unit record, else
// null with `error` saying why (as RecordLineParser::Parse says it).
struct ReadRecordLine {
    const RecordLineView* line;
    const UnitRecordView* record;
    const std::string* error;
};

// Reads the first `upTo` bytes of an opened record and parses its lines on `workers` threads
// of their own (at least one), handing each line to `each` on the calling thread in the order
// of the file. Blank lines are left out. A record's texts are valid while `each` runs; with
// Fields::Tally only those the tally counts by are given. Empty on success, or why the file
// could not be read. What `each` throws ends the reading and is thrown on.
std::string ReadRecords(RegularFileReader& file, std::uint64_t upTo,
                        RecordLineParser::Fields fields, unsigned workers,
                        const std::function<void(const ReadRecordLine&)>& each);

}  // namespace quillmar
