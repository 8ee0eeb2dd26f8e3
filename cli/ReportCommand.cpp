#include <iostream>
#include <memory>
#include <regex>

#include "Commands.h"
#include "TallyText.h"
#include "TerminalText.h"
#include "platform/ReadRegularFile.h"
#include "production/UnitRecord.h"
#include "production/UnitTally.h"

namespace quillmar::cli {
namespace {

struct ReportOptions {
    std::string file;
    std::string since;
};

const std::regex& DatePattern() {
    static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})(T(\d{2}):(\d{2})(:(\d{2}))?Z?)?$)");
    return pattern;
}

// The --since check: a UTC date, or a date and time, in the record's own notation.
std::string CheckDate(const std::string& text) {
    std::smatch parts;
    const auto number = [&parts](int index) { return std::stoi(parts[index].str()); };
    if (!std::regex_match(text, parts, DatePattern()) || number(2) < 1 || number(2) > 12 ||
        number(3) < 1 || number(3) > 31 ||
        (parts[4].matched && (number(5) > 23 || number(6) > 59)) ||
        (parts[7].matched && number(8) > 59)) {
        return "give a UTC date as YYYY-MM-DD, or a date and time as YYYY-MM-DDTHH:MM[:SS]";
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

// A record of a station that wrote units for years still fits; anything larger is not one.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 30;

// The record file's bytes. Only a regular file is read, so a pipe or a device named by
// mistake ends the report at once.
std::string ReadRecordFile(const std::string& path) {
    FileRead read = ReadRegularFile(path, kMaxRecordBytes);
    if (read.outcome != FileRead::Outcome::Read) {
        throw CommandFailure(read.Message(path));
    }
    return std::string(read.bytes.begin(), read.bytes.end());
}

void RunReport(const CliContext& context, const ReportOptions& options) {
    const std::string text = ReadRecordFile(options.file);
    const std::string since = TimeKey(options.since);
    UnitTally tally;
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        const bool torn = end == std::string::npos;
        const std::string_view line =
            std::string_view(text).substr(start, torn ? std::string::npos : end - start);
        start = torn ? text.size() : end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        std::string error;
        const std::optional<UnitRecord> record = ParseRecordLine(line, error);
        if (!record) {
            PrintLine(std::cerr, options.file + ": line " + std::to_string(number) +
                                     (torn ? " is cut short (the station stopped while writing "
                                             "it) and was skipped"
                                           : " is not a unit record (" + error +
                                                 ") and was "
                                                 "skipped"));
            continue;
        }
        if (!since.empty() && TimeKey(record->time) < since) {
            continue;
        }
        tally.Add(*record);
    }
    if (context.json) {
        CliContext::PrintJson(TallyJson(tally));
        return;
    }
    PrintTally(std::cout, tally);
}

}  // namespace

void AddReportCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand("report", "the tally of a station's record");
    auto options = std::make_shared<ReportOptions>();
    command->add_option("FILE", options->file, "the record (station --record)")->required();
    command
        ->add_option("--since", options->since,
                     "count only units that ended at or after this UTC date (YYYY-MM-DD) or "
                     "time (YYYY-MM-DDTHH:MM[:SS])")
        ->check(CLI::Validator(CheckDate, "DATE", "date"));
    command->callback([&context, options] { RunReport(context, *options); });
}

}  // namespace quillmar::cli
