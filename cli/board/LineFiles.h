#pragma once

namespace quillmar::cli {

// The line's board: its page, script and style, built into the program from cli/board/.
extern const char* const kLinePage;
extern const char* const kLineScript;
extern const char* const kLineStyle;

}  // namespace quillmar::cli
