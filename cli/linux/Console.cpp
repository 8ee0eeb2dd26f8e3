/*
 * Answers questions about the terminal behind stderr and stdout through isatty, ioctl and TERM,
 * and passes the arguments on unchanged.
 */
#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace quillmar::cli {

void PrepareConsole() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool StderrTakesEscapes() {
    const char* term = std::getenv("TERM");
    return StderrIsTerminal() && term != nullptr && std::string_view(term) != "dumb" &&
           std::string_view(term) != "";
}

int StderrColumns() {
    winsize size{};
    // A terminal can report zero columns; that falls back to 80, as does stderr sent to a file or
    // pipe.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace quillmar::cli
