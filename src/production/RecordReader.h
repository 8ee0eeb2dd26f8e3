#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/RegularFileReader.h"

namespace quillmar {

// One line of a station's record as it is read.
struct RecordLineView {
    std::size_t number = 0;  // from 1
    std::string_view text;   // without its line break; empty when `tooLong`
    bool torn = false;       // the last line, without a line break: its writer was cut short
    bool tooLong = false;    // longer than kMaxRecordLineBytes: no unit record, and not kept
};

// A unit's line is well under a kilobyte; a longer one is no record line and is skipped
// without being held.
constexpr std::size_t kMaxRecordLineBytes = 64 * 1024;

// Reads the first `upTo` bytes of an opened record line by line, holding no more than one
// line, whatever the record's size. Empty on success, or why the file could not be read.
std::string ReadRecordLines(RegularFileReader& file, std::uint64_t upTo,
                            const std::function<void(const RecordLineView&)>& each);

}  // namespace quillmar
