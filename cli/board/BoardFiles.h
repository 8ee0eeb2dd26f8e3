#pragma once

namespace quillmar::cli {

// The browser board's page, script and style, built into the program from cli/board/.
extern const char* const kBoardPage;
extern const char* const kBoardScript;
extern const char* const kBoardStyle;

}  // namespace quillmar::cli
