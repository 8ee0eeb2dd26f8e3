#include "TallyText.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "TerminalText.h"
#include "production/RecordTime.h"

namespace quillmar::cli {
namespace {

// "3 passed, 1 failed", and ", 2 refused" after it where any were.
std::string CountText(const UnitTally::Count& count) {
    std::string text =
        std::to_string(count.passed) + " passed, " + std::to_string(count.failed) + " failed";
    if (count.refused > 0) {
        text += ", " + std::to_string(count.refused) + " refused";
    }
    return text;
}

// Trailing spaces go too, including those made from line breaks at the end: "Timeout.\n" becomes
// "Timeout.", with no gap before the detail in brackets.
std::string OneLine(std::string text) {
    // A run's message may hold a line break ("Error communication.\n2"); the unit keeps one line.
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

nlohmann::json CountsJson(const std::map<std::string, UnitTally::Count>& counts) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, count] : counts) {
        object[name] = CountJson(count);
    }
    return object;
}

EachFailure TallysOwnFailures(const UnitTally& tally) {
    return [&tally](const std::function<void(const UnitRecordView&)>& each) {
        for (const UnitRecord& failure : tally.Failures()) {
            each(ViewOf(failure));
        }
    };
}

nlohmann::json ReasonsJson(const UnitTally& tally);
nlohmann::json HoursJson(const UnitTally& tally, bool local);

nlohmann::json CountsOnlyJson(const UnitTally& tally, const TallyShape& shape) {
    nlohmann::json yield = nullptr;
    if (const auto share = tally.FirstPassYield()) {
        yield = *share;
    }
    nlohmann::json object{
        {"units", CountJson(tally.Units())},
        {"firstPassYield", yield},
        {"passed", tally.Passed()},
        {"failed", tally.Failed()},
        {"refused", tally.Refused()},
        {"byType", CountsJson(tally.ByType())},
        {"byImage", CountsJson(tally.ByImage())},
        {"byStation", CountsJson(tally.ByStation())},
        {"bySlot", CountsJson(tally.BySlot())},
        {"failureReasons", ReasonsJson(tally)}};
    if (shape.byHour) {
        object["byHour"] = HoursJson(tally, shape.localHours);
    }
    return object;
}

// Every line of `text` but the first indented by `spaces`.
std::string Indented(const std::string& text, int spaces) {
    // The first line is left to the caller, which has already written its indent. dump() escapes
    // line breaks inside strings, so in JSON text only the layout's own breaks are found here.
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out.append(static_cast<std::size_t>(spaces), ' ');
        }
    }
    return out;
}

std::string JsonText(const nlohmann::json& value) {
    // Bytes that are not UTF-8 become U+FFFD rather than ending the program.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string RightAligned(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string LeftAligned(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string PhaseText(const std::string& phase) {
    return phase.empty() ? std::string("-") : TerminalText(phase);
}

// Failed runs by reason, the most frequent first, with their share of all failed runs.
void PrintReasons(std::ostream& out, const UnitTally& tally) {
    const std::vector<UnitTally::Reason> reasons = tally.FailureReasons();
    std::size_t runsWidth = 4;
    std::size_t phaseWidth = 5;
    for (const UnitTally::Reason& reason : reasons) {
        runsWidth = std::max(runsWidth, std::to_string(reason.runs).size());
        phaseWidth = std::max(phaseWidth, PhaseText(reason.phase).size());
    }
    PrintLine(out, "failures by reason:");
    PrintLine(out, "  " + RightAligned("runs", runsWidth) + "    share  " +
                       LeftAligned("phase", phaseWidth) + "  message");
    for (const UnitTally::Reason& reason : reasons) {
        PrintLine(out, "  " + RightAligned(std::to_string(reason.runs), runsWidth) + "  " +
                           RightAligned(PercentText(reason.runs, tally.Failed()), 5) + " %  " +
                           LeftAligned(PhaseText(reason.phase), phaseWidth) + "  " +
                           OneLine(reason.message));
    }
}

// One hour of a tally counted by period: when it starts (UTC) and the offset of the clock it
// is shown by.
struct Hour {
    RecordSeconds start = 0;
    std::int64_t offset = 0;
    UnitTally::Period counts;
};

std::vector<Hour> Hours(const UnitTally& tally, bool local) {
    constexpr RecordSeconds kHour = 3600;
    std::map<RecordSeconds, Hour> hours;
    for (const auto& [period, counts] : tally.ByPeriod()) {
        const RecordSeconds moment = period * UnitTally::kPeriodSeconds;
        const std::int64_t offset = local ? LocalOffsetSeconds(moment) : 0;
        // Zones whose offset is not whole hours start their hours within a UTC hour.
        const RecordSeconds start = FloorDivide(moment + offset, kHour) * kHour - offset;
        Hour& hour = hours[start];
        hour.start = start;
        hour.offset = offset;
        hour.counts.units.passed += counts.units.passed;
        hour.counts.units.failed += counts.units.failed;
        hour.counts.units.refused += counts.units.refused;
        hour.counts.passedFirstTime += counts.passedFirstTime;
    }
    std::vector<Hour> list;
    for (const auto& [start, hour] : hours) {
        list.push_back(hour);
    }
    return list;
}

std::string OffsetText(std::int64_t offset) {
    char text[16] = {};
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return text;
}

// "2025-03-07T15:00:00" by the hour's own clock.
std::string ClockText(const Hour& hour) {
    return UtcTimeText(hour.start + hour.offset).substr(0, 19);
}

void PrintHours(std::ostream& out, const UnitTally& tally, bool local) {
    const std::vector<Hour> hours = Hours(tally, local);
    PrintLine(out, local ? "by hour (local time):" : "by hour (UTC):");
    if (hours.empty()) {
        PrintLine(out, "  (no units)");
        return;
    }
    std::size_t width = 6;
    for (const Hour& hour : hours) {
        const int units = hour.counts.units.passed + hour.counts.units.failed;
        width = std::max(width, std::to_string(units).size());
    }
    const std::size_t hourWidth = local ? 23 : 16;
    PrintLine(out, "  " + LeftAligned("hour", hourWidth) + "  " + RightAligned("units", width) +
                       "  " + RightAligned("passed", width) + "  " + RightAligned("failed", width) +
                       "  first-pass yield");
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const Hour& hour = hours[i];
        if (i > 0) {
            const RecordSeconds gap = (hour.start - hours[i - 1].start) / 3600 - 1;
            if (gap > 0) {
                PrintLine(out, "  (" + std::to_string(gap) + (gap == 1 ? " hour" : " hours") +
                                   " without units)");
            }
        }
        std::string clock = ClockText(hour);
        clock = clock.substr(0, 10) + " " + clock.substr(11, 5);
        if (local) {
            clock += " " + OffsetText(hour.offset);
        }
        const int units = hour.counts.units.passed + hour.counts.units.failed;
        PrintLine(out, "  " + LeftAligned(clock, hourWidth) + "  " +
                           RightAligned(std::to_string(units), width) + "  " +
                           RightAligned(std::to_string(hour.counts.units.passed), width) + "  " +
                           RightAligned(std::to_string(hour.counts.units.failed), width) + "  " +
                           RightAligned(PercentText(hour.counts.passedFirstTime, units), 5) + " %");
    }
}

nlohmann::json ReasonsJson(const UnitTally& tally) {
    nlohmann::json reasons = nlohmann::json::array();
    for (const UnitTally::Reason& reason : tally.FailureReasons()) {
        reasons.push_back({{"message", reason.message},
                           {"phase", reason.phase},
                           {"runs", reason.runs},
                           {"share", static_cast<double>(reason.runs) / tally.Failed()}});
    }
    return reasons;
}

nlohmann::json HoursJson(const UnitTally& tally, bool local) {
    nlohmann::json hours = nlohmann::json::array();
    for (const Hour& hour : Hours(tally, local)) {
        const int units = hour.counts.units.passed + hour.counts.units.failed;
        hours.push_back(
            {{"hour", ClockText(hour) + (local ? OffsetText(hour.offset) : std::string("Z"))},
             {"units", units},
             {"passed", hour.counts.units.passed},
             {"failed", hour.counts.units.failed},
             {"refused", hour.counts.units.refused},
             {"firstPassYield", units > 0 ? nlohmann::json(static_cast<double>(
                                                hour.counts.passedFirstTime) / units)
                                          : nlohmann::json(nullptr)}});
    }
    return hours;
}

}  // namespace

nlohmann::json CountJson(const UnitTally::Count& count) {
    return {{"passed", count.passed}, {"failed", count.failed}, {"refused", count.refused}};
}

nlohmann::json RecordJson(const UnitRecordView& record) {
    const auto text = [](std::string_view view) { return std::string(view); };
    nlohmann::json object{
        {"time", text(record.time)},
        {"host", text(record.host)},
        {"station", text(record.station)},
        {"toolVersion", text(record.toolVersion)},
        {"serial", text(record.serial)},
        {"port", text(record.port)},
        {"location", text(record.location)},
        {"slot", text(record.slot)},
        {"type", text(record.type)},
        {"image", text(record.image)},
        {"imageSha256", text(record.imageSha256)},
        {"imageVersion", text(record.imageVersion)},
        {"imageType", text(record.imageType)},
        {"result", ResultText(record.passed, record.refused)},
        {"message", text(record.message)},
        {"seconds", record.seconds},
        {"attempts", record.attempts},
        {"phase", text(record.phase)},
        {"blocksSent", record.blocksSent},
        {"blocks", record.blocks},
        {"partialImage", record.partialImage},
    };
    if (!record.detail.empty()) {
        object["detail"] = text(record.detail);
    }
    return object;
}

std::string PercentText(long long part, long long whole) {
    if (whole <= 0) {
        return "-";
    }
    char text[32] = {};
    std::snprintf(text, sizeof text, "%.1f",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    if (part < whole && std::string_view(text) == "100.0") {
        return "99.9";
    }
    if (part > 0 && std::string_view(text) == "0.0") {
        return "0.1";
    }
    return text;
}

std::string UnitsLine(const UnitTally& tally) {
    std::string line = "units: " + CountText(tally.Units());
    if (tally.FirstPassYield()) {
        const int units = tally.Units().passed + tally.Units().failed;
        line += "; first-pass yield " + PercentText(tally.PassedFirstTime(), units) + " % (" +
                std::to_string(tally.PassedFirstTime()) + " of " + std::to_string(units) + ")";
    }
    return line;
}

std::string UnitLine(const UnitRecord& record) {
    return UnitLine(ViewOf(record));
}

std::string UnitLine(const UnitRecordView& record) {
    char seconds[32] = {};
    std::snprintf(seconds, sizeof seconds, "%.2f", record.seconds);
    std::string line = record.passed ? "PASS " : record.refused ? "REFUSED " : "FAIL ";
    line += record.serial.empty() ? std::string_view("-") : record.serial;
    for (const std::string_view part : {record.port, record.type, record.imageVersion}) {
        line += ' ';
        line += part;
    }
    line += ' ';
    line += seconds;
    line += " s";
    if (!record.passed) {
        line += ' ';
        line += OneLine(std::string(record.message));
        if (!record.detail.empty()) {
            line += " (" + OneLine(std::string(record.detail)) + ")";
        }
    }
    return line;
}

void PrintTally(std::ostream& out, const UnitTally& tally, const EachFailure& failures,
                const TallyShape& shape) {
    PrintLine(out, UnitsLine(tally));
    PrintLine(out, "runs: " + CountText({tally.Passed(), tally.Failed(), tally.Refused()}));
    if (!tally.ByType().empty()) {
        PrintLine(out, "by device type:");
        for (const auto& [type, count] : tally.ByType()) {
            PrintLine(out, "  " + (type.empty() ? std::string("(no type text)") : type) + ": " +
                               CountText(count));
        }
    }
    if (!tally.ByImage().empty()) {
        PrintLine(out, "by image:");
        for (const auto& [image, count] : tally.ByImage()) {
            PrintLine(out, "  " + image + ": " + CountText(count));
        }
    }
    // A record of one station, as most are, needs no line for it.
    if (tally.ByStation().size() > 1) {
        PrintLine(out, "by station:");
        for (const auto& [station, count] : tally.ByStation()) {
            PrintLine(out, "  " + (station.empty() ? std::string("(no name)") : station) + ": " +
                               CountText(count));
        }
    }
    // A slot whose yield drops is a worn contact or cable of the fixture.
    if (!tally.BySlot().empty()) {
        PrintLine(out, "by slot:");
        for (const auto& [slot, count] : tally.BySlot()) {
            PrintLine(out, "  " + slot + ": " + CountText(count));
        }
    }
    if (shape.byHour) {
        PrintHours(out, tally, shape.localHours);
    }
    if (tally.Failed() > 0) {
        PrintReasons(out, tally);
        PrintLine(out, "failures:");
        (failures ? failures : TallysOwnFailures(tally))([&out](const UnitRecordView& failure) {
            std::string line = "  ";
            line += failure.time;
            line += ' ';
            line += std::string_view(UnitLine(failure)).substr(5);
            PrintLine(out, line);
        });
    }
}

nlohmann::json TallyJson(const UnitTally& tally, const TallyShape& shape) {
    nlohmann::json failures = nlohmann::json::array();
    for (const UnitRecord& failure : tally.Failures()) {
        failures.push_back(RecordJson(ViewOf(failure)));
    }
    nlohmann::json object = CountsOnlyJson(tally, shape);
    object["failures"] = failures;
    return object;
}

void PrintTallyJson(std::ostream& out, const UnitTally& tally, const EachFailure& failures,
                    const TallyShape& shape) {
    std::string head = JsonText(CountsOnlyJson(tally, shape));
    head.erase(head.rfind('}'));  // "{ ... \n}" without its closing brace
    while (!head.empty() && head.back() == '\n') {
        head.pop_back();
    }
    out << head << ",\n  \"failures\": [";
    bool first = true;
    failures([&](const UnitRecordView& failure) {
        out << (first ? "\n    " : ",\n    ") << Indented(JsonText(RecordJson(failure)), 4);
        first = false;
    });
    out << (first ? "]\n}\n" : "\n  ]\n}\n");
}

void PrintUnitHistory(std::ostream& out, const std::string& serial,
                      const std::vector<UnitRecord>& runs) {
    PrintLine(out, "unit " + serial + ": " + std::to_string(runs.size()) +
                       (runs.size() == 1 ? " run" : " runs") +
                       (runs.empty()          ? std::string()
                        : runs.back().passed  ? ", the latest passed"
                        : runs.back().refused ? ", the latest refused the image"
                                              : ", the latest failed"));
    for (const UnitRecord& run : runs) {
        std::string line = "  " + run.time +
                           (run.passed    ? " PASS"
                            : run.refused ? " REFUSED"
                                          : " FAIL") +
                           " station " +
                           (run.station.empty() ? std::string("(no name)") : run.station);
        if (!run.slot.empty()) {
            line += ", slot " + run.slot;
        }
        line +=
            ", port " + run.port + ", " + UnitTally::ImageName(run) + ": " + OneLine(run.message);
        if (!run.detail.empty()) {
            line += " (" + OneLine(run.detail) + ")";
        }
        PrintLine(out, line);
    }
}

void PrintUnitHistoryJson(std::ostream& out, const std::string& serial,
                          const std::vector<UnitRecord>& runs) {
    nlohmann::json list = nlohmann::json::array();
    for (const UnitRecord& run : runs) {
        list.push_back(RecordJson(ViewOf(run)));
    }
    out << JsonText({{"serial", serial}, {"runs", list}}) << "\n";
}

std::string NoRunText(const ReportRequest& request) {
    std::string text = "the record holds no run of unit " + TerminalText(request.serial);
    if (!request.station.empty()) {
        text += " at station " + TerminalText(request.station);
    }
    if (request.since) {
        text += " from " + UtcTimeText(*request.since) + " on";
    }
    return text;
}

std::string NoSuchStationText(const std::string& station, const std::set<std::string>& held) {
    if (held.empty()) {
        return "the record holds no station " + TerminalText(station) + "; it holds no unit at all";
    }
    std::string names;
    for (const std::string& name : held) {
        names += (names.empty() ? "" : ", ") +
                 (name.empty() ? std::string("(no name)") : TerminalText(name));
    }
    return "the record holds no station " + TerminalText(station) + "; it holds " + names;
}

}  // namespace quillmar::cli
