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
    slot          text NOT NULL DEFAULT '',
    refused       boolean NOT NULL DEFAULT false
))";
// A table made by an earlier version gets the columns added since; rows already there keep
// their defaults (no socket; a failed unit stays failed). The last of them tells whether any
// is missing.
constexpr const char* kAddColumns = R"(
ALTER TABLE quillmar_units ADD COLUMN IF NOT EXISTS location text NOT NULL DEFAULT '',
                           ADD COLUMN IF NOT EXISTS slot text NOT NULL DEFAULT '',
                           ADD COLUMN IF NOT EXISTS refused boolean NOT NULL DEFAULT false)";
constexpr const char* kLastColumn = "refused";
constexpr const char* kIndex =
    "CREATE INDEX IF NOT EXISTS quillmar_units_serial_time ON quillmar_units (serial, ended_at)";

// A batch of units goes in one exchange: COPY into a table of the session's own, then on into
// the units table in the batch's order, a unit the table already holds (sent again) left as it
// is there. The statements run as one transaction: all the batch or none of it.
constexpr const char* kColumns =
    "unit_id, station, host, ended_at, tool_version, serial, port, device_type, image, "
    "image_sha256, image_version, image_type, passed, message, detail, seconds, attempts, "
    "phase, blocks_sent, blocks, partial_image, location, slot, refused";
const std::string& InsertStatements() {
    static const std::string statements =
        std::string(R"(
CREATE TEMPORARY TABLE IF NOT EXISTS quillmar_incoming (
    position      integer,
    unit_id       uuid,
    station       text,
    host          text,
    ended_at      timestamptz,
    tool_version  text,
    serial        text,
    port          text,
    device_type   text,
    image         text,
    image_sha256  text,
    image_version text,
    image_type    text,
    passed        boolean,
    message       text,
    detail        text,
    seconds       double precision,
    attempts      integer,
    phase         text,
    blocks_sent   bigint,
    blocks        bigint,
    partial_image boolean,
    location      text,
    slot          text,
    refused       boolean
) ON COMMIT DELETE ROWS;
COPY quillmar_incoming (position, )") +
        kColumns + ") FROM STDIN;\nINSERT INTO quillmar_units (" + kColumns + ") SELECT " +
        kColumns + " FROM quillmar_incoming ORDER BY position ON CONFLICT (unit_id) DO NOTHING;\n" +
        // Boards of the line hear of the units when they are committed, not before.
        StationTable::UnitsNotice();
    return statements;
}

// A text field as COPY reads it. Text columns take no NUL byte; the record keeps U+FFFD in
// its place.
void AddText(std::string& row, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\\':
                row += "\\\\";
                break;
            case '\t':
                row += "\\t";
                break;
            case '\n':
                row += "\\n";
                break;
            case '\r':
                row += "\\r";
                break;
            case '\0':
                row += "\xEF\xBF\xBD";
                break;
            default:
                row += c;
        }
    }
}

void AddNumber(std::string& row, double value) {
    char text[64] = {};
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    row.append(text, end);
}

void AddRow(std::string& rows, std::size_t position, const SpooledUnit& unit) {
    const UnitRecord& r = unit.record;
    const auto field = [&rows](std::string_view text) {
        rows += '\t';
        AddText(rows, text);
    };
    rows += std::to_string(position);
    for (const std::string* text :
         {&unit.id, &r.station, &r.host, &r.time, &r.toolVersion, &r.serial, &r.port, &r.type,
          &r.image, &r.imageSha256, &r.imageVersion, &r.imageType}) {
        field(*text);
    }
    rows += r.passed ? "\tt" : "\tf";
    field(r.message);
    field(r.detail);
    rows += '\t';
    AddNumber(rows, r.seconds);
    rows += '\t' + std::to_string(r.attempts);
    field(r.phase);
    rows += '\t' + std::to_string(r.blocksSent) + '\t' + std::to_string(r.blocks);
    rows += r.partialImage ? "\tt" : "\tf";
    field(r.location);
    field(r.slot);
    rows += r.refused ? "\tt\n" : "\tf\n";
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
        if (const auto reply = ChangeTables(session, {kCreate, kIndex}); !reply.ok) {
            return "cannot make the table " + std::string(kName) + ": " + failed(reply);
        }
    } else {
        const auto columns = session.Run(
            "SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname = "
            "$2 AND NOT attisdropped",
            {kName, kLastColumn});
        if (!columns.ok) {
            return failed(columns);
        }
        if (columns.rows.at(0).at(0) == "0") {
            if (const auto reply = ChangeTables(session, {kAddColumns}); !reply.ok) {
                return "cannot add the newer columns to the table " + std::string(kName) + ": " +
                       failed(reply);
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
    const auto temporary =
        session.Run("SELECT has_database_privilege(current_database(), 'TEMPORARY')");
    if (!temporary.ok) {
        return failed(temporary);
    }
    if (temporary.rows.at(0).at(0) != "t") {
        const auto role = session.Run("SELECT current_user, current_database()");
        const std::string name = role.ok ? role.rows.at(0).at(0) : std::string("in use");
        return "the role " + name +
               " may not make temporary tables, which units go through on their way to the "
               "table " +
               kName + " (GRANT TEMPORARY ON DATABASE " +
               (role.ok ? role.rows.at(0).at(1) : std::string("…")) + " TO " + name + ")";
    }
    return std::nullopt;
}

DatabaseSession::Reply ChangeTables(DatabaseSession& session,
                                    std::initializer_list<const char*> statements) {
    // Any number of the project's own; the lock is held to the end of the transaction.
    constexpr const char* kCreationLock = "SELECT pg_advisory_xact_lock(7405618251)";
    std::vector<const char*> steps{"BEGIN", kCreationLock};
    steps.insert(steps.end(), statements.begin(), statements.end());
    steps.push_back("COMMIT");
    for (const char* step : steps) {
        if (auto reply = session.Run(step); !reply.ok) {
            session.Run("ROLLBACK");
            return reply;
        }
    }
    DatabaseSession::Reply done;
    done.ok = true;
    return done;
}

DatabaseSession::Reply UnitTable::Insert(DatabaseSession& session,
                                         const std::vector<SpooledUnit>& units) {
    std::string rows;
    rows.reserve(units.size() * 512);
    for (std::size_t i = 0; i < units.size(); ++i) {
        AddRow(rows, i, units[i]);
    }
    return session.Copy(InsertStatements(), rows);
}

}  // namespace quillmar
