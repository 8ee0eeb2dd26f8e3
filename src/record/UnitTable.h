#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "record/DatabaseSession.h"
#include "record/UnitSpool.h"

namespace quillmar {

// The one table every station's units go to, in the schema the connection's search path
// names first:
//
//   CREATE TABLE quillmar_units (
//       row_id        bigint GENERATED ALWAYS AS IDENTITY,  -- the order rows came in
//       unit_id       uuid PRIMARY KEY,                     -- made by the station
//       station       text NOT NULL,
//       host          text NOT NULL,
//       ended_at      timestamptz NOT NULL,
//       tool_version  text NOT NULL,
//       serial        text NOT NULL,                        -- '' when the device gives none
//       port          text NOT NULL,
//       device_type   text NOT NULL,
//       image         text NOT NULL,
//       image_sha256  text NOT NULL,
//       image_version text NOT NULL,
//       image_type    text NOT NULL,
//       passed        boolean NOT NULL,
//       message       text NOT NULL,
//       detail        text NOT NULL,
//       seconds       double precision NOT NULL,
//       attempts      integer NOT NULL,
//       phase         text NOT NULL,
//       blocks_sent   bigint NOT NULL,
//       blocks        bigint NOT NULL,
//       partial_image boolean NOT NULL,
//       location      text NOT NULL DEFAULT '',             -- the socket (USB port path)
//       slot          text NOT NULL DEFAULT '',             -- the fixture's name of it
//       refused       boolean NOT NULL DEFAULT false        -- the image refused, nothing written
//   );
//   CREATE INDEX quillmar_units_serial_time ON quillmar_units (serial, ended_at);
class UnitTable {
public:
    static constexpr const char* kName = "quillmar_units";

    // Makes the table when it is missing and checks that the connection's role may add rows
    // to it (through a temporary table of the session's own, which it must be allowed to make). A
    // failure text when it may not (or the table cannot be made), with `lost` set when the
    // connection went away meanwhile.
    static std::optional<std::string> Prepare(DatabaseSession& session, bool& lost);

    // Adds the units, oldest first, in one transaction and one exchange (COPY): all or none. A
    // unit whose id the table already holds is left as it is there, so a unit sent again makes
    // no second row.
    static DatabaseSession::Reply Insert(DatabaseSession& session,
                                         const std::vector<SpooledUnit>& units);
};

// Runs `statements` that make or change the project's tables as one transaction, under a lock
// of the database's own that every station takes for it: stations starting together do not
// both try (two creations of one table at once may fail on the system catalogue). The reply
// of the statement that failed, after a rollback; an empty reply that is ok otherwise.
DatabaseSession::Reply ChangeTables(DatabaseSession& session,
                                    std::initializer_list<const char*> statements);

}  // namespace quillmar
