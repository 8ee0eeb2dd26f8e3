#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <system_error>
#include <thread>

#include "Commands.h"
#include "RecordSinks.h"
#include "ReportRequest.h"
#include "TallyText.h"
#include "TerminalText.h"
#include "platform/MakeTemporaryFolder.h"
#include "platform/RegularFileReader.h"
#include "production/RecordReader.h"
#include "production/RecordTime.h"
#include "production/UnitRecord.h"
#include "production/UnitTally.h"

namespace quillmar::cli {
namespace {

struct ReportOptions {
    std::string file;
    std::string since;
    ReportRequest request;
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

// A --since that CheckDate took, as a moment: a date alone is the start of its day, UTC.
std::optional<RecordSeconds> SinceMoment(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return ParseRecordTime(text.size() == 10 ? text + "T00:00:00Z" : text);
}

}  // namespace

std::string SinceCheck(const std::string& text) {
    return CheckDate(text);
}

std::optional<RecordSeconds> SinceTime(const std::string& text) {
    return SinceMoment(text);
}

RecordSeconds StartOfToday() {
    const auto now = static_cast<RecordSeconds>(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    const RecordSeconds offset = LocalOffsetSeconds(now);
    const RecordSeconds local = now + offset;
    const RecordSeconds midnight = local - ((local % 86400) + 86400) % 86400;
    return midnight - LocalOffsetSeconds(midnight - offset);
}

namespace {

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

// Threads that parse the record's lines while one reads them and this one counts them: a few,
// leaving cores for the reading and the counting.
unsigned ReadingThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

// A line's text to name in a message, cut to a length that fits one.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    return "\"" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "…" : "") + "\"";
}

// Hands each record of the lines of the record's first `upTo` bytes that count, from `since`
// on and of `station`, to `each` with the moment it ended. A line that is no record is named
// on `skipped`; the stations of the lines that are go to `stations`.
void EachRecord(
    RegularFileReader& file, const std::string& path, std::uint64_t upTo,
    const ReportRequest& request, RecordLineParser::Fields fields, std::ostream* skipped,
    std::set<std::string>* stations,
    const std::function<void(const RecordLineView&, const UnitRecordView&, RecordSeconds)>& each) {
    const std::string* lastStation = nullptr;
    // A file that is no record at all would say so for every line: the first few are named,
    // the rest counted.
    constexpr std::uint64_t kNamedLines = 20;
    std::uint64_t skippedLines = 0;
    const std::string failure =
        ReadRecords(file, upTo, fields, ReadingThreads(), [&](const ReadRecordLine& read) {
            const RecordLineView& line = *read.line;
            const auto skip = [&](const std::string& why) {
                if (skipped != nullptr && ++skippedLines <= kNamedLines) {
                    PrintLine(*skipped, path + ": line " + std::to_string(line.number) + " " + why +
                                            " and was skipped");
                }
            };
            if (read.record == nullptr) {
                skip(line.torn ? "is cut short (the station stopped while writing it)"
                               : "is not a unit record (" + *read.error + ")");
                return;
            }
            const UnitRecordView& record = *read.record;
            const std::optional<RecordSeconds> ended = ParseRecordTime(record.time);
            if (!ended) {
                skip("has a time that cannot be read (" + Quoted(record.time) + ")");
                return;
            }
            if (stations != nullptr && (lastStation == nullptr || *lastStation != record.station)) {
                lastStation = &*stations->emplace(record.station).first;
            }
            if ((!request.since || *ended >= *request.since) &&
                (request.station.empty() || record.station == request.station)) {
                each(line, record, *ended);
            }
        });
    if (skippedLines > kNamedLines) {
        PrintLine(*skipped, path + ": " + std::to_string(skippedLines - kNamedLines) +
                                " more lines were skipped as well");
    }
    if (!failure.empty()) {
        throw CommandFailure("cannot read " + path + ": " + failure);
    }
}

// Whether `time` is written as UtcTimeText writes it: "2025-03-07T14:02:11Z".
bool IsUtcTimeText(std::string_view time) {
    static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
    if (time.size() != kForm.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        if (kForm[i] == 'd' ? (time[i] < '0' || time[i] > '9') : time[i] != kForm[i]) {
            return false;
        }
    }
    return true;
}

// The record of a run as it is shown: its time in UTC, whatever offset its line gave.
UnitRecord Shown(const UnitRecordView& record, RecordSeconds ended) {
    UnitRecord shown = record.Record();
    shown.time = UtcTimeText(ended);
    return shown;
}

// The lines of the failed runs, kept aside in a temporary file while the record is counted,
// so that they are listed after the counts without a second pass over the whole record and
// without being held.
class FailedLines {
public:
    ~FailedLines() {
        file_.close();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    void Add(std::string_view line) {
        if (folder_.empty()) {
            try {
                folder_ = MakeTemporaryFolder("quillmar-report");
            } catch (const std::system_error& error) {
                throw CommandFailure(std::string("cannot keep the failed runs aside: ") +
                                     error.what());
            }
            path_ = (folder_ / "failed.jsonl").string();
            file_.open(path_, std::ios::binary);
        }
        file_.write(line.data(), static_cast<std::streamsize>(line.size()));
        file_.put('\n');
        if (!file_) {
            throw CommandFailure("cannot keep the failed runs aside in " + path_ +
                                 ": the write failed (is the disk full?)");
        }
    }

    // Each failed run, in the order they were added, its time in UTC.
    void Each(const std::function<void(const UnitRecordView&)>& each) {
        if (folder_.empty()) {
            return;
        }
        file_.flush();
        RegularFileReader reader;
        if (const std::string reason = reader.Open(path_); !reason.empty()) {
            throw CommandFailure("cannot read " + path_ + ": " + reason);
        }
        EachRecord(
            reader, path_, reader.Size(), {}, RecordLineParser::Fields::All, nullptr, nullptr,
            [&each](const RecordLineView&, const UnitRecordView& record, RecordSeconds ended) {
                // Most times are written as they are shown already.
                std::string time;
                UnitRecordView shown = record;
                if (!IsUtcTimeText(record.time)) {
                    time = UtcTimeText(ended);
                    shown.time = time;
                }
                each(shown);
            });
    }

private:
    std::filesystem::path folder_;
    std::string path_;
    std::ofstream file_;
};

// The record is read once, a line at a time, in bounded memory but for the units' set;
// whatever a station appends meanwhile is left for the next report.
void RunReport(const CliContext& context, ReportOptions& options) {
    ReportRequest& request = options.request;
    request.since = SinceMoment(options.since);
    if (IsDatabaseTarget(options.file)) {
        ReportDatabase(context, options.file, request);
        return;
    }
    RegularFileReader file;
    OpenRecord(file, options.file);
    std::set<std::string> stations;
    const auto checkStation = [&] {
        if (!request.station.empty() && !stations.contains(request.station)) {
            throw CommandFailure(NoSuchStationText(request.station, stations));
        }
    };
    if (!request.serial.empty()) {
        std::vector<UnitRecord> runs;
        // The unit's own lines alone are read whole.
        RecordLineParser whole;
        EachRecord(
            file, options.file, file.Size(), request, RecordLineParser::Fields::Tally,
            &context.Err(), &stations,
            [&](const RecordLineView& line, const UnitRecordView& record, RecordSeconds ended) {
                if (record.serial != request.serial) {
                    return;
                }
                UnitRecordView all;
                std::string error;
                if (whole.Parse(line, all, error)) {
                    runs.push_back(Shown(all, ended));
                }
            });
        checkStation();
        if (runs.empty()) {
            throw CommandFailure(NoRunText(request));
        }
        if (context.json) {
            PrintUnitHistoryJson(context.Out(), request.serial, runs);
        } else {
            PrintUnitHistory(context.Out(), request.serial, runs);
        }
        return;
    }
    UnitTally tally(false, request.byHour);
    FailedLines failed;
    EachRecord(file, options.file, file.Size(), request, RecordLineParser::Fields::Tally,
               &context.Err(), &stations,
               [&](const RecordLineView& line, const UnitRecordView& record, RecordSeconds ended) {
                   tally.Add(record, ended);
                   if (!record.passed && !record.refused) {
                       failed.Add(line.text);
                   }
               });
    checkStation();
    const EachFailure failures = [&failed](const std::function<void(const UnitRecordView&)>& each) {
        failed.Each(each);
    };
    const TallyShape shape{request.byHour, request.localHours};
    if (context.json) {
        PrintTallyJson(context.Out(), tally, failures, shape);
        return;
    }
    PrintTally(context.Out(), tally, failures, shape);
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
    command->add_option("--station", options->request.station,
                        "count only the units of this station (station --station-name)");
    command
        ->add_option("--since", options->since,
                     "count only units that ended at or after this UTC date (YYYY-MM-DD) or "
                     "time (YYYY-MM-DDTHH:MM[:SS])")
        ->check(CLI::Validator(CheckDate, "DATE", "date"));
    auto* serial =
        command
            ->add_option("--serial", options->request.serial,
                         "list every run of the unit of this serial number instead of the tally")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    return text.empty() ? std::string("give the unit's serial number") : "";
                },
                "SN", "serial number"));
    auto* byHour =
        command
            ->add_flag(
                "--by-hour", options->request.byHour,
                "units, passed, failed and first-pass yield for each hour, by the hour of each "
                "unit's first run (UTC)")
            ->excludes(serial);
    command
        ->add_flag("--local", options->request.localHours,
                   "--by-hour by the local clock rather than UTC")
        ->needs(byHour);
    command->callback([&context, options] { RunReport(context, *options); });
}

}  // namespace quillmar::cli
