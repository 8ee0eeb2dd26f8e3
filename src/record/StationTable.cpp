#include "record/StationTable.h"

#include "record/UnitTable.h"

namespace quillmar {
namespace {

constexpr const char* kCreate = R"(
CREATE TABLE IF NOT EXISTS quillmar_stations (
    station       text PRIMARY KEY,
    host          text NOT NULL,
    tool_version  text NOT NULL,
    image         text NOT NULL,
    image_version text NOT NULL,
    image_sha256  text NOT NULL,
    started_at    timestamptz NOT NULL,
    last_seen     timestamptz NOT NULL,
    state         text NOT NULL
))";

// One statement, so that the row and its notice are one round trip and one transaction: the
// notice goes out when the row is committed.
constexpr const char* kWrite = R"(
WITH written AS (
    INSERT INTO quillmar_stations (station, host, tool_version, image, image_version,
                                   image_sha256, started_at, last_seen, state)
    VALUES ($1, $2, $3, $4, $5, $6, $7::timestamptz, now(), $8)
    ON CONFLICT (station) DO UPDATE SET host = EXCLUDED.host,
                                        tool_version = EXCLUDED.tool_version,
                                        image = EXCLUDED.image,
                                        image_version = EXCLUDED.image_version,
                                        image_sha256 = EXCLUDED.image_sha256,
                                        started_at = EXCLUDED.started_at,
                                        last_seen = EXCLUDED.last_seen,
                                        state = EXCLUDED.state
    RETURNING station)
SELECT pg_notify('quillmar_line', CASE WHEN $9::boolean THEN 'beat ' || station ELSE 'state' END)
FROM written)";

std::string Text(const std::string& text) {
    std::string clean;
    for (const char c : text) {
        if (c == '\0') {
            clean += "\xEF\xBF\xBD";
        } else {
            clean += c;
        }
    }
    return clean;
}

}  // namespace

const char* StateText(StationRow::State state) {
    switch (state) {
        case StationRow::State::Running:
            return "running";
        case StationRow::State::Paused:
            return "paused";
        case StationRow::State::StoppedByFailures:
            return "stopped by failures";
        case StationRow::State::Ended:
            return "ended";
    }
    return "running";
}

std::optional<std::string> StationTable::Prepare(DatabaseSession& session, bool& lost) {
    const auto failed = [&lost](const DatabaseSession::Reply& reply) {
        lost = reply.lost;
        return reply.error;
    };
    const auto exists = session.Run("SELECT to_regclass($1) IS NOT NULL", {kName});
    if (!exists.ok) {
        return failed(exists);
    }
    if (exists.rows.at(0).at(0) != "t") {
        // Under the lock the units' table is made under: stations starting together make it
        // once.
        if (const auto reply = ChangeTables(session, {kCreate}); !reply.ok) {
            return "cannot make the table " + std::string(kName) + ": " + failed(reply);
        }
    }
    const auto may = session.Run(
        "SELECT has_table_privilege($1, 'INSERT') AND has_table_privilege($1, 'UPDATE')", {kName});
    if (!may.ok) {
        return failed(may);
    }
    if (may.rows.at(0).at(0) != "t") {
        const auto role = session.Run("SELECT current_user");
        return "the role " + (role.ok ? role.rows.at(0).at(0) : std::string("in use")) +
               " may not write the table " + kName;
    }
    return std::nullopt;
}

DatabaseSession::Reply StationTable::Write(DatabaseSession& session, const StationRow& row,
                                           bool beat) {
    return session.Run(kWrite, {Text(row.station), Text(row.host), Text(row.toolVersion),
                                Text(row.image), Text(row.imageVersion), Text(row.imageSha256),
                                row.startedAt, StateText(row.state), beat ? "true" : "false"});
}

const char* StationTable::UnitsNotice() {
    return "SELECT pg_notify('quillmar_line', 'units')";
}

}  // namespace quillmar
