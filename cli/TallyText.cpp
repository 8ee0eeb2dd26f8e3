#include "TallyText.h"

#include <cstdio>
#include <sstream>

#include "TerminalText.h"

namespace quillmar::cli {
namespace {

std::string CountText(const UnitTally::Count& count) {
    return std::to_string(count.passed) + " passed, " + std::to_string(count.failed) + " failed";
}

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
        object[name] = {{"passed", count.passed}, {"failed", count.failed}};
    }
    return object;
}

EachFailure TallysOwnFailures(const UnitTally& tally) {
    return [&tally](const std::function<void(const UnitRecord&)>& each) {
        for (const UnitRecord& failure : tally.Failures()) {
            each(failure);
        }
    };
}

nlohmann::json CountsOnlyJson(const UnitTally& tally) {
    nlohmann::json yield = nullptr;
    if (const auto share = tally.FirstPassYield()) {
        yield = *share;
    }
    return {{"units", {{"passed", tally.Units().passed}, {"failed", tally.Units().failed}}},
            {"firstPassYield", yield},
            {"passed", tally.Passed()},
            {"failed", tally.Failed()},
            {"byType", CountsJson(tally.ByType())},
            {"byImage", CountsJson(tally.ByImage())},
            {"byStation", CountsJson(tally.ByStation())},
            {"bySlot", CountsJson(tally.BySlot())}};
}

// Every line of `text` but the first indented by `spaces`.
std::string Indented(const std::string& text, int spaces) {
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

}  // namespace

std::string UnitsLine(const UnitTally& tally) {
    std::string line = "units: " + CountText(tally.Units());
    if (const auto share = tally.FirstPassYield()) {
        char percent[16] = {};
        std::snprintf(percent, sizeof percent, "%.1f", *share * 100);
        line += std::string("; first-pass yield ") + percent + " % (" +
                std::to_string(tally.PassedFirstTime()) + " of " +
                std::to_string(tally.Units().passed + tally.Units().failed) + ")";
    }
    return line;
}

std::string UnitLine(const UnitRecord& record) {
    char seconds[32] = {};
    std::snprintf(seconds, sizeof seconds, "%.2f", record.seconds);
    std::string line = std::string(record.passed ? "PASS " : "FAIL ") +
                       (record.serial.empty() ? std::string("-") : record.serial) + " " +
                       record.port + " " + record.type + " " + record.imageVersion + " " + seconds +
                       " s";
    if (!record.passed) {
        line += " " + OneLine(record.message);
        if (!record.detail.empty()) {
            line += " (" + OneLine(record.detail) + ")";
        }
    }
    return line;
}

void PrintTally(std::ostream& out, const UnitTally& tally, const EachFailure& failures) {
    PrintLine(out, UnitsLine(tally));
    PrintLine(out, "runs: " + CountText({tally.Passed(), tally.Failed()}));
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
    if (tally.Failed() > 0) {
        PrintLine(out, "failures:");
        (failures ? failures : TallysOwnFailures(tally))([&out](const UnitRecord& failure) {
            PrintLine(out, "  " + failure.time + " " + UnitLine(failure).substr(5));
        });
    }
}

nlohmann::json TallyJson(const UnitTally& tally) {
    nlohmann::json failures = nlohmann::json::array();
    for (const UnitRecord& failure : tally.Failures()) {
        failures.push_back(nlohmann::json::parse(RecordLine(failure)));
    }
    nlohmann::json object = CountsOnlyJson(tally);
    object["failures"] = failures;
    return object;
}

void PrintTallyJson(std::ostream& out, const UnitTally& tally, const EachFailure& failures) {
    std::string head = JsonText(CountsOnlyJson(tally));
    head.erase(head.rfind('}'));  // "{ ... \n}" without its closing brace
    while (!head.empty() && head.back() == '\n') {
        head.pop_back();
    }
    out << head << ",\n  \"failures\": [";
    bool first = true;
    failures([&](const UnitRecord& failure) {
        out << (first ? "\n    " : ",\n    ")
            << Indented(JsonText(nlohmann::json::parse(RecordLine(failure))), 4);
        first = false;
    });
    out << (first ? "]\n}\n" : "\n  ]\n}\n");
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
