#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::cli {

// What the command line needs from the system's console, one body per system.

// Sets the console up for the run: on Windows it shows the UTF-8 the program writes.
void PrepareConsole();

// The arguments in UTF-8, the program's name first. Windows hands main() its arguments in the
// system's code page, which cannot hold every file name; the wide command line can.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether standard error is a terminal (a console on Windows), where a progress line may
// redraw itself.
bool StderrIsTerminal();

// Whether standard error is a terminal that takes the escape sequences that move the cursor
// and set colours (a console on Windows that was switched to take them), where a board may
// redraw itself in place.
bool StderrTakesEscapes();

// The width of standard error's terminal in columns; 80 when it cannot be told.
int StderrColumns();

// Whether standard output is a terminal, where a table may be laid out for reading.
bool StdoutIsTerminal();

// Whether standard output is a terminal where a table may be redrawn in place with escape
// sequences, as StderrTakesEscapes() tells for standard error.
bool StdoutTakesEscapes();

// The keys typed on standard input's terminal, one at a time and without Enter, for as long as
// the object lives; the terminal is set back as it was after. Reads nothing where standard
// input is no terminal, or one this process does not have in the foreground.
class TerminalKeys {
public:
    TerminalKeys();
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Whether keys are read at all.
    bool Active() const;
    // The next key typed, without waiting; nullopt when none is waiting.
    std::optional<char> Take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmar::cli
