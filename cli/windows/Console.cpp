#include "Console.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <shellapi.h>

#include <iterator>
#include <memory>

#include "platform/windows/WindowsText.h"

namespace quillmar::cli {
namespace {

// CommandLineToArgvW returns one block for the pointers and their strings, so a single LocalFree
// releases it.
struct LocalMemoryFree {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
};

// Whether the console acts on an escape sequence rather than showing it: one that changes
// nothing on the screen (colours back to normal) is written, and the cursor must not have
// moved. Where it did, the characters shown are wiped and the cursor set back.
bool DrawsEscapes(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (::GetConsoleScreenBufferInfo(console, &before) == 0) {
        return false;
    }
    static constexpr wchar_t kProbe[] = L"\x1b[0m";
    constexpr DWORD kLength = static_cast<DWORD>(std::size(kProbe) - 1);
    DWORD written = 0;
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (::WriteConsoleW(console, kProbe, kLength, &written, nullptr) == 0 ||
        ::GetConsoleScreenBufferInfo(console, &after) == 0) {
        return false;
    }
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
        return true;
    }
    DWORD wiped = 0;
    ::FillConsoleOutputCharacterW(console, L' ', written, before.dwCursorPosition, &wiped);
    ::SetConsoleCursorPosition(console, before.dwCursorPosition);
    return false;
}

bool TakesEscapes(HANDLE console) {
    DWORD mode = 0;
    if (::GetConsoleMode(console, &mode) == 0) {
        return false;
    }
    // A console that accepts the mode but does not keep it takes no escape sequences.
    DWORD now = 0;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        (::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 ||
         ::GetConsoleMode(console, &now) == 0 || (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0)) {
        return false;
    }
    // Nor does one that keeps the mode and shows the sequences as text all the same.
    if (!DrawsEscapes(console)) {
        ::SetConsoleMode(console, mode);
        return false;
    }
    return true;
}

}  // namespace

void PrepareConsole() {
    // Without a console (output to a file or a pipe) the bytes pass as they are anyway.
    ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalMemoryFree> wide(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    // If the wide parse fails or disagrees with the runtime's count, argv is used as it is.
    if (!wide || count != argc) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(wide.get()[i]));
    }
    return arguments;
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails on a file or pipe, which makes it the terminal test.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StderrTakesEscapes() {
    return TakesEscapes(::GetStdHandle(STD_ERROR_HANDLE));
}

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        // Both edges are inclusive: 0 to 119 is 120 columns.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

bool StdoutIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StdoutTakesEscapes() {
    return TakesEscapes(::GetStdHandle(STD_OUTPUT_HANDLE));
}

// The console's key presses are read as input events, which come whatever the console's line
// mode: nothing of the console's settings changes.
struct TerminalKeys::State {
    HANDLE input = INVALID_HANDLE_VALUE;
};

TerminalKeys::TerminalKeys() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || ::GetConsoleMode(input, &mode) == 0) {
        return;  // no console: input from a file or a pipe is not the operator's keys
    }
    state_ = std::make_unique<State>();
    state_->input = input;
}

TerminalKeys::~TerminalKeys() = default;

bool TerminalKeys::Active() const {
    return state_ != nullptr;
}

std::optional<char> TerminalKeys::Take() {
    if (!state_) {
        return std::nullopt;
    }
    for (;;) {
        DWORD waiting = 0;
        if (::GetNumberOfConsoleInputEvents(state_->input, &waiting) == 0 || waiting == 0) {
            return std::nullopt;
        }
        INPUT_RECORD record{};
        DWORD read = 0;
        if (::ReadConsoleInputW(state_->input, &record, 1, &read) == 0 || read == 0) {
            return std::nullopt;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            const wchar_t key = record.Event.KeyEvent.uChar.UnicodeChar;
            if (key > 0 && key < 0x80) {
                return static_cast<char>(key);
            }
        }
    }
}

}  // namespace quillmar::cli
