#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace quillmar::cli {

enum class LineBreaks { Escape, Keep };

// Text from outside (servers, catalogues, image headers, devices) made safe to print on a
// terminal: no byte of it can start an escape sequence, move the cursor or forge a line.
// C0 controls and DEL show as \xHH, C1 controls (U+0080 to U+009F) as \u00HH, and a byte
// that is not part of well-formed UTF-8 as \xHH. Tab is escaped too, and so is the line
// break unless `lineBreaks` keeps it (for multi-line messages). A backslash stays as it is.
std::string TerminalText(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);

// How many columns `text` (UTF-8, already made safe) takes on a terminal: one a character.
std::size_t Width(const std::string& text);
// `text` cut to `columns`, at a character's start.
std::string Fit(const std::string& text, std::size_t columns);
// `text` with blanks after it up to `width` columns.
std::string Padded(std::string text, std::size_t width);

// Writes `text` through TerminalText, then a line break.
void PrintLine(std::ostream& out, std::string_view text,
               LineBreaks lineBreaks = LineBreaks::Escape);

}  // namespace quillmar::cli
