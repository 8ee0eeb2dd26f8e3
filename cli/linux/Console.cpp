#include "Console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace quillmar::cli {

void PrepareConsole() {}

struct TerminalKeys::State {
    termios before{};
};

TerminalKeys::TerminalKeys() {
    // A station started in the background (`&`) would be stopped by the system at its first
    // read of the terminal: only the foreground reads it.
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
        return;
    }
    auto state = std::make_unique<State>();
    if (::tcgetattr(STDIN_FILENO, &state->before) != 0) {
        return;
    }
    termios keys = state->before;
    // Ctrl+C still interrupts: the signals stay on.
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) {
        return;
    }
    state_ = std::move(state);
}

TerminalKeys::~TerminalKeys() {
    if (state_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &state_->before);
    }
}

bool TerminalKeys::Active() const {
    return state_ != nullptr;
}

std::optional<char> TerminalKeys::Take() {
    if (!state_) {
        return std::nullopt;
    }
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    if (::poll(&input, 1, 0) != 1 || (input.revents & POLLIN) == 0) {
        return std::nullopt;
    }
    char key = 0;
    if (::read(STDIN_FILENO, &key, 1) != 1) {
        return std::nullopt;
    }
    return key;
}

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

bool StdoutTakesEscapes() {
    return StdoutIsTerminal();
}

}  // namespace quillmar::cli
