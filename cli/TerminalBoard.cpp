#include "TerminalBoard.h"

#include <algorithm>
#include <cstdio>

#include "TerminalText.h"

namespace quillmar::cli {
namespace {

constexpr const char* kGreen = "\x1b[1;32m";
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kYellow = "\x1b[1;33m";
constexpr const char* kPlain = "\x1b[0m";

// The slot's name, and the port of the unit on it where that says more ("A1 HID3").
std::string SlotLabel(const StationBoard::Slot& slot) {
    if (slot.port.empty() || slot.port == slot.name) {
        return TerminalText(slot.name);
    }
    return TerminalText(slot.name) + " " + TerminalText(slot.port);
}

std::string Seconds(std::uint64_t ms) {
    // Whole seconds, rounded down: 10580 ms shows as "10 s".
    return std::to_string(ms / 1000) + " s";
}

std::string Percent(double share) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%.1f %%", share * 100);
    return text;
}

}  // namespace

std::vector<std::string> TerminalBoard::Lines(const StationBoard::View& view, int columns) const {
    const auto width = static_cast<std::size_t>(std::max(columns - 1, 20));
    std::size_t portWidth = 4;
    std::size_t serialWidth = 1;
    for (const StationBoard::Slot& slot : view.slots) {
        portWidth = std::max(portWidth, Width(SlotLabel(slot)));
        serialWidth = std::max(serialWidth, Width(TerminalText(slot.serial)));
    }
    std::vector<std::string> lines;
    for (const StationBoard::Slot& slot : view.slots) {
        const std::uint64_t endMs = slot.Ended() ? slot.endMs : view.nowMs;
        std::string state = SlotStateText(slot);
        if (slot.state == StationBoard::SlotState::Failed) {
            state += " " + TerminalText(slot.message);
        }
        const std::string action = SlotAction(slot);
        const bool powerNow = action == "power the ESC now";
        const std::string head =
            Padded(SlotLabel(slot), portWidth) + "  " +
            Padded(slot.serial.empty() ? "-" : TerminalText(slot.serial), serialWidth) + "  " +
            (slot.HasUnit() ? Seconds(endMs - slot.startMs) : Padded("", Seconds(0).size())) + "  ";
        std::string tail = state;
        if (!action.empty() && !powerNow) {
            tail += "  (" + action + ")";
        }
        if (slot.units.passed + slot.units.failed + slot.units.refused > 0) {
            tail += "  [" + std::to_string(slot.units.passed) + " passed, " +
                    std::to_string(slot.units.failed) + " failed";
            if (slot.units.refused > 0) {
                tail += ", " + std::to_string(slot.units.refused) + " refused";
            }
            tail += "]";
        }
        std::string line = Fit(head + tail, width);
        const char* colour = slot.state == StationBoard::SlotState::Passed   ? kGreen
                             : slot.state == StationBoard::SlotState::Failed ? kRed
                             : slot.state == StationBoard::SlotState::Refused ||
                                     powerNow
                                 ? kYellow
                                 : nullptr;
        if (colour_ && colour != nullptr && line.size() > head.size()) {
            line = head + colour + line.substr(head.size()) + kPlain;
        }
        lines.push_back(line);
    }
    if (view.slots.empty()) {
        lines.push_back(view.stopping ? "stopping" : "waiting for devices");
    }
    char rate[32] = "-";
    if (view.unitsPerHour) {
        std::snprintf(rate, sizeof rate, "%.0f", *view.unitsPerHour);
    }
    std::string tally = "passed " + std::to_string(view.passed) + ", failed " +
                        std::to_string(view.failed) + ", in progress " +
                        std::to_string(view.inProgress) + ", " + rate + " units/h; units " +
                        std::to_string(view.units.passed) + " passed, " +
                        std::to_string(view.units.failed) + " failed";
    if (view.units.refused > 0) {
        tally += ", " + std::to_string(view.units.refused) + " refused";
    }
    if (view.firstPassYield) {
        tally += ", first-pass yield " + Percent(*view.firstPassYield);
    }
    lines.push_back(Fit(tally, width));
    if (!view.paused.empty()) {
        const std::string line = Fit("PAUSED: " + TerminalText(view.paused), width);
        lines.push_back(colour_ && view.pausedByFailures ? kRed + line + kPlain : line);
    }
    if (view.recordWaiting > 0) {
        lines.push_back(Fit("record: " + std::to_string(view.recordWaiting) +
                                (view.recordWaiting == 1 ? " unit" : " units") +
                                " waiting for the database",
                            width));
    }
    for (const UnitRecord& failure : view.failures) {
        std::string line = "  FAIL " + TerminalText(failure.port) + " " +
                           (failure.serial.empty() ? "-" : TerminalText(failure.serial)) + " " +
                           TerminalText(failure.message);
        if (!failure.detail.empty()) {
            line += " (" + TerminalText(failure.detail) + ")";
        }
        line = Fit(line, width);
        lines.push_back(colour_ ? kRed + line + kPlain : line);
    }
    return lines;
}

void TerminalBoard::Draw(std::ostream& out, const StationBoard::View& view, int columns) {
    const std::vector<std::string> lines = Lines(view, columns);
    std::string text;
    // Moves the cursor up by the lines drawn last. Going from 5 lines to 3, it climbs 5, rewrites
    // 3, and the clearing below removes the 2 left over.
    if (drawn_ > 0) {
        text += "\x1b[" + std::to_string(drawn_) + "F";  // to the board's first line
    }
    for (const std::string& line : lines) {
        text += "\x1b[2K" + line + "\n";
    }
    if (lines.size() < drawn_) {
        text += "\x1b[J";  // what is left of a longer board
    }
    drawn_ = lines.size();
    // Sent as one string and flushed, so that the old board is not left half replaced while the
    // lines are built.
    out << text << std::flush;
}

void TerminalBoard::Erase(std::ostream& out) {
    if (drawn_ > 0) {
        out << "\x1b[" << drawn_ << "F\x1b[J" << std::flush;
        // With the count at zero the next Draw() starts at the cursor instead of climbing over
        // lines that are no longer the board's, and a second Erase() does nothing.
        drawn_ = 0;
    }
}

}  // namespace quillmar::cli
