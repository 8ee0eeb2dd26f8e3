#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// What a station keeps of one unit it wrote: one line of its record. Texts are UTF-8.
struct UnitRecord {
    std::string time;     // when the unit ended, UTC, ISO 8601 ("2025-03-07T14:02:11Z")
    std::string host;     // the station's host name
    std::string station;  // the station's name on the line; its host name unless it was given one
    std::string toolVersion;
    std::string serial;    // the device's serial number; empty when it gives none
    std::string port;      // the port text the unit was written on
    std::string location;  // the socket it was plugged into (USB port path); empty where none
    std::string slot;      // the fixture's name of that socket, or the location itself
    std::string type;      // the device's type text
    std::string image;     // the image's file name, without its folder
    std::string imageSha256;
    std::string imageVersion;
    std::string imageType;
    bool passed = false;
    // The device refused the image at its type check and took nothing of it: a unit the job
    // was not for rather than one that failed. Never set with `passed`.
    bool refused = false;
    std::string message;  // the run's last word, as the window would show it
    std::string detail;   // what the system or the station adds to it; often empty
    double seconds = 0;   // from the unit's start to its end, the wait for the device included
    int attempts = 0;     // connect attempts the run made
    // How far the run came ("connecting", "type check", "data", "completion", ...: PhaseName),
    // the body blocks the device acknowledged of how many, and whether it may now hold part of
    // the image: what tells a unit to set aside from one that can simply be written again.
    std::string phase;
    std::uint32_t blocksSent = 0;
    std::uint32_t blocks = 0;
    bool partialImage = false;

    bool operator==(const UnitRecord&) const = default;
};

// A unit's record as its texts' views into a line being read, for a reader that must not copy
// them: valid as long as what they view.
struct UnitRecordView {
    std::string_view time;
    std::string_view host;
    std::string_view station;
    std::string_view toolVersion;
    std::string_view serial;
    std::string_view port;
    std::string_view location;
    std::string_view slot;
    std::string_view type;
    std::string_view image;
    std::string_view imageSha256;
    std::string_view imageVersion;
    std::string_view imageType;
    bool passed = false;
    bool refused = false;
    std::string_view message;
    std::string_view detail;
    double seconds = 0;
    int attempts = 0;
    std::string_view phase;
    std::uint32_t blocksSent = 0;
    std::uint32_t blocks = 0;
    bool partialImage = false;

    UnitRecord Record() const;
};

UnitRecordView ViewOf(const UnitRecord& record);

// The record as one line of JSON (keys in lowerCamelCase, no line break; "result" is "pass",
// "fail" or "refused"). Bytes of a text that are not UTF-8 become U+FFFD.
std::string RecordLine(const UnitRecord& record);

// A run's result as a record line names it: "pass", "fail" or "refused".
std::string_view ResultText(bool passed, bool refused);
// Reads a result named so into `passed` and `refused`; false, with `error` saying why, for any
// other text.
bool ReadResult(std::string_view text, bool& passed, bool& refused, std::string& error);

// Reads one line back. nullopt, with `error` saying why, when the line is not a JSON object
// holding at least the result, the device's serial number and the time.
std::optional<UnitRecord> ParseRecordLine(std::string_view line, std::string& error);

// "2025-03-07T14:02:11Z" for a moment of the system clock.
std::string UtcTimestamp(std::chrono::system_clock::time_point moment);

}  // namespace quillmar
