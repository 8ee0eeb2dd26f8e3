#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <set>

#include "Commands.h"
#include "RecordSinks.h"
#include "TallyText.h"
#include "TerminalText.h"
#include "platform/RegularFileReader.h"
#include "production/RecordReader.h"
#include "production/UnitRecord.h"
#include "production/UnitTally.h"

namespace quillmar::cli {
namespace {

struct ReportOptions {
    std::string file;
    std::string since;
    std::string station;
};

const std::regex& DatePattern() {
    static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})(T(\d{2}):(\d{2})(:(\d{2}))?Z?)?$)");
    return pattern;
}

// The --since check: a UTC date, or a date and time, in the record's own notation, that the
// calendar has.
std::string CheckDate(const std::string& text) {
    std::smatch parts;
    if (!std::regex_match(text, parts, DatePattern())) {
        return "give a UTC date as YYYY-MM-DD, or a date and time as YYYY-MM-DDTHH:MM[:SS]";
    }
    const auto number = [&parts](int index) { return std::stoi(parts[index].str()); };
    const std::chrono::year_month_day day{std::chrono::year(number(1)),
                                          std::chrono::month(static_cast<unsigned>(number(2))),
                                          std::chrono::day(static_cast<unsigned>(number(3)))};
    if (!day.ok()) {
        return parts[0].str().substr(0, 10) + " is not a date of the calendar";
    }
    if ((parts[4].matched && (number(5) > 23 || number(6) > 59)) ||
        (parts[7].matched && number(8) > 59)) {
        return parts[0].str().substr(11) + " is not a time of the day";
    }
    return {};
}

// Records and the time they compare by: ISO 8601 in UTC sorts as text, a date before the
// times of its own day.
std::string TimeKey(std::string text) {
    if (!text.empty() && text.back() == 'Z') {
        text.pop_back();
    }
    return text;
}

// A record opened for reading, refused at once when it is no regular file or is UTF-16 (as an
// editor's "Unicode" saves it), which would read as no record lines at all.
void OpenRecord(RegularFileReader& file, const std::string& path) {
    if (const std::string reason = file.Open(path); !reason.empty()) {
        throw CommandFailure("cannot open " + path + ": " + reason);
    }
    unsigned char start[2] = {};
    std::string reason;
    const std::ptrdiff_t got = file.Read(start, sizeof start, reason);
    if (got < 0 || !file.Rewind(reason)) {
        throw CommandFailure("cannot read " + path + ": " + reason);
    }
    if (got == 2 &&
        ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF))) {
        throw CommandFailure(path + ": this file is UTF-16; save it as UTF-8");
    }
}

// The records of the lines of the record's first `upTo` bytes that count, from `since` on. A
// line that is no record is named on `skipped` when there is one.
void EachRecord(RegularFileReader& file, const std::string& path, std::uint64_t upTo,
                const std::string& since, const std::string& station, std::ostream* skipped,
                const std::function<void(const UnitRecord&)>& each,
                std::set<std::string>* stations = nullptr) {
    const std::string failure = ReadRecordLines(file, upTo, [&](const RecordLineView& line) {
        if (!line.tooLong && line.text.find_first_not_of(" \t\r") == std::string_view::npos) {
            return;
        }
        std::string error = "longer than " + std::to_string(kMaxRecordLineBytes / 1024) + " KiB";
        const std::optional<UnitRecord> record =
            line.tooLong ? std::nullopt : ParseRecordLine(line.text, error);
        if (!record) {
            if (skipped != nullptr) {
                PrintLine(
                    *skipped,
                    path + ": line " + std::to_string(line.number) +
                        (line.torn ? " is cut short (the station stopped while writing "
                                     "it) and was skipped"
                                   : " is not a unit record (" + error + ") and was skipped"));
            }
            return;
        }
        if (stations != nullptr) {
            stations->insert(record->station);
        }
        if ((since.empty() || TimeKey(record->time) >= since) &&
            (station.empty() || record->station == station)) {
            each(*record);
        }
    });
    if (!failure.empty()) {
        throw CommandFailure("cannot read " + path + ": " + failure);
    }
}

// The record is read twice, a line at a time: once for the counts, once for the failures, so
// that a record of any size is reported in bounded memory. The second pass reads only what the
// first read, whatever a station appends meanwhile.
void RunReport(const CliContext& context, const ReportOptions& options) {
    if (IsDatabaseTarget(options.file)) {
        ReportDatabase(context, options.file, TimeKey(options.since), options.station);
        return;
    }
    RegularFileReader file;
    OpenRecord(file, options.file);
    const std::uint64_t upTo = file.Size();
    const std::string since = TimeKey(options.since);
    UnitTally tally(false);
    std::set<std::string> stations;
    EachRecord(
        file, options.file, upTo, since, options.station, &context.Err(),
        [&tally](const UnitRecord& record) { tally.Add(record); }, &stations);
    if (!options.station.empty() && !stations.contains(options.station)) {
        throw CommandFailure(NoSuchStationText(options.station, stations));
    }
    const EachFailure failures = [&](const std::function<void(const UnitRecord&)>& each) {
        std::string reason;
        if (!file.Rewind(reason)) {
            throw CommandFailure("cannot read " + options.file + ": " + reason);
        }
        EachRecord(file, options.file, upTo, since, options.station, nullptr,
                   [&each](const UnitRecord& record) {
                       if (!record.passed) {
                           each(record);
                       }
                   });
    };
    if (context.json) {
        PrintTallyJson(context.Out(), tally, failures);
        return;
    }
    PrintTally(context.Out(), tally, failures);
}

}  // namespace

void AddReportCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand("report", "the tally of a station's record");
    auto options = std::make_shared<ReportOptions>();
    command
        ->add_option("FILE", options->file,
                     "the record (station --record): a file, or a postgresql:// URI of the "
                     "database the stations share")
        ->required();
    command->add_option("--station", options->station,
                        "count only the units of this station (station --station-name)");
    command
        ->add_option("--since", options->since,
                     "count only units that ended at or after this UTC date (YYYY-MM-DD) or "
                     "time (YYYY-MM-DDTHH:MM[:SS])")
        ->check(CLI::Validator(CheckDate, "DATE", "date"));
    command->callback([&context, options] { RunReport(context, *options); });
}

}  // namespace quillmar::cli
