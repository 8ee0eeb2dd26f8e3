#include "record/DatabaseTally.h"

#include <charconv>
#include <string_view>

namespace quillmar {
namespace {

// $1: the moment from which on, in seconds since 1970, $2: the station; both '' for all.
constexpr const char* kRows = R"(
    FROM quillmar_units
    WHERE ended_at >= COALESCE(to_timestamp(NULLIF($1::text, '')::double precision),
                               '-infinity')
      AND ($2::text = '' OR station = $2::text))";

// row_id settles the order of runs with equal times; without it their order could differ from one
// query to the next.
constexpr const char* kOrder = " ORDER BY ended_at, row_id";

int Number(const std::string& text) {
    // The value stays 0 when the text does not start with a number or the number does not fit an
    // int.
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int64_t Number64(const std::string& text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::vector<std::string> Parameters(const TallyFilter& filter) {
    return {filter.since ? std::to_string(*filter.since) : std::string(), filter.station};
}

// Runs passed, failed and refused, grouped by the columns `columns` names.
std::optional<std::string> CountRuns(DatabaseSession& session, const TallyFilter& filter,
                                     const std::string& columns,
                                     std::vector<std::vector<std::string>>& rows) {
    const auto reply = session.Run("SELECT " + columns +
                                       ", count(*) FILTER (WHERE passed), count(*) FILTER "
                                       "(WHERE NOT passed AND NOT refused), count(*) FILTER "
                                       "(WHERE refused)" +
                                       kRows + " GROUP BY " + columns,
                                   Parameters(filter));
    if (!reply.ok) {
        return reply.error;
    }
    rows = reply.rows;
    return std::nullopt;
}

UnitTally::Count CountOf(const std::vector<std::string>& row, std::size_t at) {
    return {Number(row.at(at)), Number(row.at(at + 1)), Number(row.at(at + 2))};
}

void AddTo(std::map<std::string, UnitTally::Count>& counts, const std::string& key,
           UnitTally::Count count) {
    counts[key].passed += count.passed;
    counts[key].failed += count.failed;
    counts[key].refused += count.refused;
}

std::uint32_t Count32(const std::string& text) {
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

const char* const kRunColumns =
    "to_char(ended_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), host, station, "
    "tool_version, serial, port, device_type, image, image_sha256, image_version, image_type, "
    "passed, message, detail, seconds, attempts, phase, blocks_sent, blocks, partial_image, "
    "location, slot, refused";

UnitRecord RunOf(const std::vector<std::string>& row) {
    UnitRecord record;
    record.time = row.at(0);
    record.host = row.at(1);
    record.station = row.at(2);
    record.toolVersion = row.at(3);
    record.serial = row.at(4);
    record.port = row.at(5);
    record.type = row.at(6);
    record.image = row.at(7);
    record.imageSha256 = row.at(8);
    record.imageVersion = row.at(9);
    record.imageType = row.at(10);
    record.passed = row.at(11) == "t";
    record.message = row.at(12);
    record.detail = row.at(13);
    record.seconds = std::stod(row.at(14));
    record.attempts = Number(row.at(15));
    record.phase = row.at(16);
    record.blocksSent = Count32(row.at(17));
    record.blocks = Count32(row.at(18));
    record.partialImage = row.at(19) == "t";
    record.location = row.at(20);
    record.slot = row.at(21);
    record.refused = row.at(22) == "t";
    return record;
}

namespace {

// The rows `query` selects (with `parameters`), handed to `each` a few hundred at a time
// through a cursor, so that no more are held at once.
std::optional<std::string> EachRow(DatabaseSession& session, const std::string& query,
                                   const std::vector<std::string>& parameters,
                                   const std::function<void(const UnitRecord&)>& each) {
    const auto step = [&session](const std::string& statement,
                                 const std::vector<std::string>& values = {}) {
        return session.Run(statement, values);
    };
    if (auto begun = step("BEGIN READ ONLY"); !begun.ok) {
        return begun.error;
    }
    auto declared = step("DECLARE runs NO SCROLL CURSOR FOR " + query, parameters);
    if (!declared.ok) {
        step("ROLLBACK");
        return declared.error;
    }
    for (;;) {
        auto batch = step("FETCH 500 FROM runs");
        if (!batch.ok) {
            step("ROLLBACK");
            return batch.error;
        }
        for (const auto& row : batch.rows) {
            each(RunOf(row));
        }
        if (batch.rows.empty()) {
            break;
        }
    }
    step("COMMIT");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> TallyUnitTable(DatabaseSession& session, const TallyFilter& filter,
                                          bool byPeriod, UnitTally& tally) {
    UnitTally::Counts counts;
    std::vector<std::vector<std::string>> rows;
    if (auto failed = CountRuns(session, filter, "device_type", rows)) {
        return failed;
    }
    for (const auto& row : rows) {
        AddTo(counts.byType, row.at(0), CountOf(row, 1));
    }
    if (auto failed = CountRuns(session, filter, "image, image_version, image_sha256", rows)) {
        return failed;
    }
    for (const auto& row : rows) {
        AddTo(counts.byImage, UnitTally::ImageName(row.at(0), row.at(1), row.at(2)),
              CountOf(row, 3));
    }
    if (auto failed = CountRuns(session, filter, "station", rows)) {
        return failed;
    }
    for (const auto& row : rows) {
        AddTo(counts.byStation, row.at(0), CountOf(row, 1));
    }
    if (auto failed = CountRuns(session, filter, "slot", rows)) {
        return failed;
    }
    for (const auto& row : rows) {
        if (!row.at(0).empty()) {
            AddTo(counts.bySlot, row.at(0), CountOf(row, 1));
        }
    }
    const auto reasons = session.Run(std::string("SELECT message, phase, count(*)") + kRows +
                                         " AND NOT passed AND NOT refused GROUP BY message, phase",
                                     Parameters(filter));
    if (!reasons.ok) {
        return reasons.error;
    }
    for (const auto& row : reasons.rows) {
        counts.reasons.push_back({row.at(0), row.at(1), Number(row.at(2))});
    }
    // A unit: the runs of one serial number, or a run without one; its first and latest run
    // that was not refused, and the quarter hour the first ended in. A unit whose every run
    // was refused counts apart, in the quarter hour of its first refusal.
    const auto units = session.Run(
        std::string(
            "SELECT period, count(*) FILTER (WHERE NOT refused_only AND latest), count(*) "
            "FILTER (WHERE NOT refused_only AND NOT latest), count(*) FILTER (WHERE "
            "refused_only), count(*) FILTER (WHERE NOT refused_only AND first) FROM (SELECT "
            "bool_and(refused) AS refused_only, floor(extract(epoch FROM COALESCE(min(ended_at) "
            "FILTER (WHERE NOT refused), min(ended_at))) / 900)::bigint AS period, "
            "(array_agg(passed ORDER BY ended_at, row_id) FILTER (WHERE NOT refused))[1] AS "
            "first, (array_agg(passed ORDER BY ended_at DESC, row_id DESC) FILTER (WHERE NOT "
            "refused))[1] AS latest") +
            kRows +
            " GROUP BY CASE WHEN serial = '' THEN 'run ' || unit_id::text "
            "ELSE 'serial ' || serial END) AS units GROUP BY period",
        Parameters(filter));
    if (!units.ok) {
        return units.error;
    }
    for (const auto& row : units.rows) {
        const UnitTally::Count unitCount = CountOf(row, 1);
        const int passedFirstTime = Number(row.at(4));
        counts.units.passed += unitCount.passed;
        counts.units.failed += unitCount.failed;
        counts.units.refused += unitCount.refused;
        counts.passedFirstTime += passedFirstTime;
        if (byPeriod) {
            counts.byPeriod[Number64(row.at(0))] = {unitCount, passedFirstTime};
        }
    }
    tally = UnitTally::FromCounts(std::move(counts));
    return std::nullopt;
}

std::optional<std::string> EachFailedRun(DatabaseSession& session, const TallyFilter& filter,
                                         const std::function<void(const UnitRecord&)>& each) {
    return EachRow(session,
                   std::string("SELECT ") + kRunColumns + kRows + " AND NOT passed AND NOT refused" +
                       kOrder,
                   Parameters(filter), each);
}

std::optional<std::string> EachRunOfUnit(DatabaseSession& session, const TallyFilter& filter,
                                         const std::string& serial,
                                         const std::function<void(const UnitRecord&)>& each) {
    std::vector<std::string> parameters = Parameters(filter);
    parameters.push_back(serial);
    return EachRow(
        session,
        std::string("SELECT ") + kRunColumns + kRows + " AND serial = $3::text" + kOrder,
        parameters, each);
}

}  // namespace quillmar
