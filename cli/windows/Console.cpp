#include "Console.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <shellapi.h>

#include <memory>

#include "platform/windows/WindowsText.h"

namespace quillmar::cli {
namespace {

struct LocalMemoryFree {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
};

}  // namespace

void PrepareConsole() {
    // Without a console (output to a file or a pipe) the bytes pass as they are anyway.
    ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalMemoryFree> wide(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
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
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StderrTakesEscapes() {
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(console, &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

bool StdoutIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console's keys are not read yet: the station is paused there by its options alone.
struct TerminalKeys::State {};

TerminalKeys::TerminalKeys() = default;
TerminalKeys::~TerminalKeys() = default;

bool TerminalKeys::Active() const {
    return false;
}

std::optional<char> TerminalKeys::Take() {
    return std::nullopt;
}

}  // namespace quillmar::cli
