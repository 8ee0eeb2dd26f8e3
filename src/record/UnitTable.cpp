#include "record/UnitTable.h"

#include <charconv>

#include "record/StationTable.h"

namespace quillmar {
namespace {

// Created under a lock of the database's own, so that stations starting together do not
// both try: two concurrent creations of one table may fail on the system catalogue.
constexpr const char* kCreate = R"(
CREATE TABLE IF NOT EXISTS quillmar_units (
    row_id        bigint GENERATED ALWAYS AS IDENTITY,
    unit_id       uuid PRIMARY KEY,
    station       text NOT NULL,
    host          text NOT NULL,
    ended_at      timestamptz NOT NULL,
    tool_version  text NOT NULL,
    serial        text NOT NULL,
    port          text NOT NULL,
    device_type   text NOT NULL,
    image         text NOT NULL,
    image_sha256  text NOT NULL,
    image_version text NOT NULL,
    image_type    text NOT NULL,
    passed        boolean NOT NULL,
    message       text NOT NULL,
    detail        text NOT NULL,
    seconds       double precision NOT NULL,
    attempts      integer NOT NULL,
    phase         text NOT NULL,
    blocks_sent   bigint NOT NULL,
    blocks        bigint NOT NULL,
    partial_image boolean NOT NULL,
    location      text NOT NULL DEFAULT '',
    slot          text NOT NULL DEFAULT ''
))";
// A table made before units carried their socket gets its columns; rows already there keep
// an empty one.
constexpr const char* kAddSockets = R"(
ALTER TABLE quillmar_units ADD COLUMN IF NOT EXISTS location text NOT NULL DEFAULT '',
                           ADD COLUMN IF NOT EXISTS slot text NOT NULL DEFAULT '')";
constexpr const char* kIndex =
    "CREATE INDEX IF NOT EXISTS quillmar_units_serial_time ON quillmar_units (serial, ended_at)";
// Any number of the project's own; the lock is held to the end of the transaction.
constexpr const char* kCreationLock = "SELECT pg_advisory_xact_lock(7405618251)";

constexpr const char* kInsert = R"(
INSERT INTO quillmar_units (unit_id, station, host, ended_at, tool_version, serial, port,
                            device_type, image, image_sha256, image_version, image_type, passed,
                            message, detail, seconds, attempts, phase, blocks_sent, blocks,
                            partial_image, location, slot)
VALUES ($1::uuid, $2, $3, $4::timestamptz, $5, $6, $7, $8, $9, $10, $11, $12, $13::boolean,
        $14, $15, $16::double precision, $17::integer, $18, $19::bigint, $20::bigint,
        $21::boolean, $22, $23)
ON CONFLICT (unit_id) DO NOTHING)";

// Text columns take no NUL byte; the record keeps U+FFFD in its place.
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

std::string Number(double value) {
    char text[64] = {};
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::vector<std::string> Parameters(const SpooledUnit& unit) {
    const UnitRecord& r = unit.record;
    return {unit.id,
            Text(r.station),
            Text(r.host),
            r.time,
            Text(r.toolVersion),
            Text(r.serial),
            Text(r.port),
            Text(r.type),
            Text(r.image),
            Text(r.imageSha256),
            Text(r.imageVersion),
            Text(r.imageType),
            r.passed ? "true" : "false",
            Text(r.message),
            Text(r.detail),
            Number(r.seconds),
            std::to_string(r.attempts),
            Text(r.phase),
            std::to_string(r.blocksSent),
            std::to_string(r.blocks),
            r.partialImage ? "true" : "false",
            Text(r.location),
            Text(r.slot)};
}

}  // namespace

std::optional<std::string> UnitTable::Prepare(DatabaseSession& session, bool& lost) {
    const auto failed = [&lost](const DatabaseSession::Reply& reply) {
        lost = reply.lost;
        return reply.error;
    };
    const auto exists = session.Run("SELECT to_regclass($1) IS NOT NULL", {kName});
    if (!exists.ok) {
        return failed(exists);
    }
    if (exists.rows.at(0).at(0) != "t") {
        for (const char* step : {"BEGIN", kCreationLock, kCreate, kIndex, "COMMIT"}) {
            if (const auto reply = session.Run(step); !reply.ok) {
                session.Run("ROLLBACK");
                return "cannot make the table " + std::string(kName) + ": " + failed(reply);
            }
        }
    } else {
        const auto sockets = session.Run(
            "SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname = "
            "'slot' AND NOT attisdropped",
            {kName});
        if (!sockets.ok) {
            return failed(sockets);
        }
        if (sockets.rows.at(0).at(0) == "0") {
            for (const char* step : {"BEGIN", kCreationLock, kAddSockets, "COMMIT"}) {
                if (const auto reply = session.Run(step); !reply.ok) {
                    session.Run("ROLLBACK");
                    return "cannot add the socket columns to the table " + std::string(kName) +
                           ": " + failed(reply);
                }
            }
        }
    }
    const auto may = session.Run("SELECT has_table_privilege($1, 'INSERT')", {kName});
    if (!may.ok) {
        return failed(may);
    }
    if (may.rows.at(0).at(0) != "t") {
        const auto role = session.Run("SELECT current_user");
        return "the role " + (role.ok ? role.rows.at(0).at(0) : std::string("in use")) +
               " may not add rows to the table " + kName;
    }
    return std::nullopt;
}

DatabaseSession::Reply UnitTable::Insert(DatabaseSession& session,
                                         const std::vector<SpooledUnit>& units) {
    if (auto begun = session.Run("BEGIN"); !begun.ok) {
        return begun;
    }
    for (const SpooledUnit& unit : units) {
        if (auto added = session.Run(kInsert, Parameters(unit)); !added.ok) {
            session.Run("ROLLBACK");
            return added;
        }
    }
    // Boards of the line hear of the units when they are committed, not before.
    if (auto told = session.Run(StationTable::UnitsNotice()); !told.ok) {
        session.Run("ROLLBACK");
        return told;
    }
    return session.Run("COMMIT");
}

}  // namespace quillmar
