#pragma once

#include <optional>
#include <string>

#include "production/StationPresence.h"
#include "record/DatabaseSession.h"

namespace quillmar {

// What a station says of itself in the shared record, so that a board of the whole line knows
// which stations run, which image each one writes and which have gone quiet.
struct StationRow {
    using State = StationMode;

    std::string station;
    std::string host;
    std::string toolVersion;
    std::string image;  // the image's file name
    std::string imageVersion;
    std::string imageSha256;
    std::string startedAt;  // UTC, ISO 8601
    State state = State::Running;

    bool operator==(const StationRow&) const = default;
};

// "running", "paused", "stopped by failures", "ended": as the table and the boards say it.
const char* StateText(StationRow::State state);

// The stations' table beside the units', one row per station name, in the schema the
// connection's search path names first:
//
//   CREATE TABLE quillmar_stations (
//       station       text PRIMARY KEY,
//       host          text NOT NULL,
//       tool_version  text NOT NULL,
//       image         text NOT NULL,
//       image_version text NOT NULL,
//       image_sha256  text NOT NULL,
//       started_at    timestamptz NOT NULL,
//       last_seen     timestamptz NOT NULL,   -- the server's clock, at the station's last word
//       state         text NOT NULL           -- running, paused, stopped by failures, ended
//   );
//
// Every change is announced on the channel kChannel, as is every commit of units: a board of
// the line listens there instead of asking again and again.
class StationTable {
public:
    static constexpr const char* kName = "quillmar_stations";
    static constexpr const char* kChannel = "quillmar_line";
    // What a notification carries: units were committed, a station changed, or a station that
    // did not change says that it lives (followed by its name).
    static constexpr const char* kUnitsPayload = "units";
    static constexpr const char* kStatePayload = "state";
    static constexpr const char* kBeatPrefix = "beat ";

    // Makes the table when it is missing and checks that the connection's role may write it.
    // A failure text when it may not, with `lost` set when the connection went away meanwhile.
    static std::optional<std::string> Prepare(DatabaseSession& session, bool& lost);

    // Writes the station's row with the server's time as its last sight, and announces it:
    // as a change, or when `beat`, as a sign of life.
    static DatabaseSession::Reply Write(DatabaseSession& session, const StationRow& row, bool beat);

    // The statement that announces units committed, for the transaction that commits them.
    static const char* UnitsNotice();
};

}  // namespace quillmar
