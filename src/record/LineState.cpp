#include "record/LineState.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "record/StationTable.h"
#include "record/UnitTable.h"

namespace quillmar {
namespace {

// $1: the moment from which on, in seconds since 1970, $2: the station; both '' for all.
constexpr const char* kRange = R"(
    ended_at >= COALESCE(to_timestamp(NULLIF($1::text, '')::double precision), '-infinity')
    AND ($2::text = '' OR station = $2::text))";

// Each station's units (by the latest run of each that was not refused, as the tally counts
// them; a unit whose every run was refused apart) and those of each of its slots: a row per
// station with `whole` set, then a row per slot.
const std::string kUnits = std::string(R"(
SELECT station, COALESCE(slot, ''), GROUPING(slot),
       count(*) FILTER (WHERE NOT refused_only AND latest),
       count(*) FILTER (WHERE NOT refused_only AND NOT latest),
       count(*) FILTER (WHERE NOT refused_only AND first),
       count(*) FILTER (WHERE NOT refused_only AND last_at >= now() - interval '1 hour'),
       sum(passed_runs), sum(failed_runs),
       (array_agg(image ORDER BY last_at DESC))[1], (array_agg(image_version ORDER BY last_at DESC))[1],
       (array_agg(image_sha256 ORDER BY last_at DESC))[1],
       count(*) FILTER (WHERE refused_only), sum(refused_runs)
FROM (SELECT station,
             (array_agg(image ORDER BY ended_at DESC, row_id DESC))[1] AS image,
             (array_agg(image_version ORDER BY ended_at DESC, row_id DESC))[1] AS image_version,
             (array_agg(image_sha256 ORDER BY ended_at DESC, row_id DESC))[1] AS image_sha256,
             (array_agg(slot ORDER BY ended_at DESC, row_id DESC))[1] AS slot,
             max(ended_at) AS last_at,
             bool_and(refused) AS refused_only,
             (array_agg(passed ORDER BY ended_at, row_id) FILTER (WHERE NOT refused))[1] AS first,
             (array_agg(passed ORDER BY ended_at DESC, row_id DESC)
                  FILTER (WHERE NOT refused))[1] AS latest,
             count(*) FILTER (WHERE passed) AS passed_runs,
             count(*) FILTER (WHERE NOT passed AND NOT refused) AS failed_runs,
             count(*) FILTER (WHERE refused) AS refused_runs
      FROM quillmar_units WHERE)") +
                           kRange + R"(
      GROUP BY station, CASE WHEN serial = '' THEN 'run ' || unit_id::text
                             ELSE 'serial ' || serial END) AS units
GROUP BY GROUPING SETS ((station), (station, slot)))";

const std::string kStationFailures = std::string("SELECT DISTINCT ON (station) ") + "%COLUMNS%" +
                                     " FROM quillmar_units WHERE NOT passed AND NOT refused AND" +
                                     kRange + " ORDER BY station, ended_at DESC, row_id DESC";
const std::string kLineFailures = std::string("SELECT ") + "%COLUMNS%" +
                                  " FROM quillmar_units WHERE NOT passed AND NOT refused AND" +
                                  kRange + " ORDER BY ended_at DESC, row_id DESC LIMIT 10";

// The stations that spoke since the range began, or all of them without one.
constexpr const char* kStations = R"(
SELECT station, host, tool_version, image, image_version, image_sha256,
       to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
       extract(epoch FROM now() - last_seen)::double precision, state
FROM quillmar_stations
WHERE last_seen >= COALESCE(to_timestamp(NULLIF($1::text, '')::double precision), '-infinity')
  AND ($2::text = '' OR station = $2::text))";

int Number(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string WithColumns(const std::string& statement) {
    std::string text = statement;
    text.replace(text.find("%COLUMNS%"), 9, kRunColumns);
    return text;
}

}  // namespace

std::optional<std::string> ReadLineState(DatabaseSession& session, const TallyFilter& filter,
                                         LineState& state, bool& lost) {
    state = LineState();
    const std::vector<std::string> parameters{
        filter.since ? std::to_string(*filter.since) : std::string(), filter.station};
    const auto failed = [&](const DatabaseSession::Reply& reply) {
        lost = reply.lost;
        if (!reply.lost) {
            session.Run("ROLLBACK");
        }
        return reply.error;
    };
    // One snapshot for every figure, so that the tiles add up to the line's tally.
    if (auto begun = session.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun.ok) {
        return failed(begun);
    }
    const auto tables =
        session.Run("SELECT to_regclass($1) IS NOT NULL, to_regclass($2) IS NOT NULL",
                    {UnitTable::kName, StationTable::kName});
    if (!tables.ok) {
        return failed(tables);
    }
    state.hasUnits = tables.rows.at(0).at(0) == "t";
    const bool hasStations = tables.rows.at(0).at(1) == "t";
    std::map<std::string, LineState::Station> stations;
    if (hasStations) {
        const auto rows = session.Run(kStations, parameters);
        if (!rows.ok) {
            return failed(rows);
        }
        for (const auto& row : rows.rows) {
            LineState::Station& station = stations[row.at(0)];
            station.name = row.at(0);
            station.known = true;
            station.host = row.at(1);
            station.toolVersion = row.at(2);
            station.image = row.at(3);
            station.imageVersion = row.at(4);
            station.imageSha256 = row.at(5);
            station.startedAt = row.at(6);
            station.secondsSinceSeen = std::stod(row.at(7));
            station.state = row.at(8);
        }
    }
    if (state.hasUnits) {
        if (auto tallied = TallyUnitTable(session, filter, true, state.tally)) {
            lost = session.Lost();
            if (!lost) {
                session.Run("ROLLBACK");
            }
            return tallied;
        }
        const auto units = session.Run(kUnits, parameters);
        if (!units.ok) {
            return failed(units);
        }
        for (const auto& row : units.rows) {
            LineState::Station& station = stations[row.at(0)];
            station.name = row.at(0);
            const UnitTally::Count count{Number(row.at(3)), Number(row.at(4)),
                                         Number(row.at(12))};
            if (row.at(2) == "1") {
                station.units = count;
                station.passedFirstTime = Number(row.at(5));
                station.unitsLastHour = Number(row.at(6));
                station.passedRuns = Number(row.at(7));
                station.failedRuns = Number(row.at(8));
                station.refusedRuns = Number(row.at(13));
                if (!station.known) {
                    // The image of its latest unit, for a station that says nothing of itself.
                    station.image = row.at(9);
                    station.imageVersion = row.at(10);
                    station.imageSha256 = row.at(11);
                }
            } else {
                station.slots.push_back({row.at(1), count, Number(row.at(5))});
            }
        }
        const auto last = session.Run(WithColumns(kStationFailures), parameters);
        if (!last.ok) {
            return failed(last);
        }
        for (const auto& row : last.rows) {
            UnitRecord run = RunOf(row);
            stations[run.station].name = run.station;
            stations[run.station].lastFailure = std::move(run);
        }
        const auto line = session.Run(WithColumns(kLineFailures), parameters);
        if (!line.ok) {
            return failed(line);
        }
        for (const auto& row : line.rows) {
            state.lastFailures.push_back(RunOf(row));
        }
    }
    if (auto done = session.Run("COMMIT"); !done.ok) {
        return failed(done);
    }
    for (auto& entry : stations) {
        std::sort(
            entry.second.slots.begin(), entry.second.slots.end(),
            [](const LineState::Slot& a, const LineState::Slot& b) { return a.name < b.name; });
        state.stations.push_back(std::move(entry.second));
    }
    return std::nullopt;
}

}  // namespace quillmar
