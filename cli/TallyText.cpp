#include "TallyText.h"

#include <cstdio>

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

}  // namespace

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

void PrintTally(std::ostream& out, const UnitTally& tally) {
    PrintLine(out, "passed " + std::to_string(tally.Passed()) + ", failed " +
                       std::to_string(tally.Failed()));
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
    if (!tally.Failures().empty()) {
        PrintLine(out, "failures:");
        for (const UnitRecord& failure : tally.Failures()) {
            PrintLine(out, "  " + failure.time + " " + UnitLine(failure).substr(5));
        }
    }
}

nlohmann::json TallyJson(const UnitTally& tally) {
    nlohmann::json failures = nlohmann::json::array();
    for (const UnitRecord& failure : tally.Failures()) {
        failures.push_back(nlohmann::json::parse(RecordLine(failure)));
    }
    return {{"passed", tally.Passed()},
            {"failed", tally.Failed()},
            {"byType", CountsJson(tally.ByType())},
            {"byImage", CountsJson(tally.ByImage())},
            {"failures", failures}};
}

}  // namespace quillmar::cli
