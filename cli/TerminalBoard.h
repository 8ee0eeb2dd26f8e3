#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "StationBoard.h"

namespace quillmar::cli {

// The station's board on a terminal: one line per slot (port, serial number, what it does or
// how it ended, seconds, what to do at it), a tally line, and the failures still on their
// slots, kept at the bottom of the terminal and redrawn in place. Lines that scroll (a unit's
// PASS or FAIL, a note) are written above it.
class TerminalBoard {
public:
    // `colour`: whether PASS, FAIL and "power the ESC now" are coloured.
    explicit TerminalBoard(bool colour) : colour_(colour) {}

    // The board's lines for `view`, each at most `columns` wide, without escape sequences but
    // the colours.
    std::vector<std::string> Lines(const StationBoard::View& view, int columns) const;

    // Draws the board where the last one was drawn.
    void Draw(std::ostream& out, const StationBoard::View& view, int columns);
    // Takes the board off the terminal, so that a line can be written where it was.
    void Erase(std::ostream& out);

private:
    bool colour_;
    std::size_t drawn_ = 0;  // lines on the terminal now
};

}  // namespace quillmar::cli
