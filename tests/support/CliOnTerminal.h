#pragma once

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace quillmar::testing {

// quillmar-cli with its stderr (and, when asked, its stdout) on a pseudo-terminal, as on an
// operator's screen, so it draws there what it draws on a terminal.
class CliOnTerminal {
    using Clock = std::chrono::steady_clock;

public:
    struct Options {
        bool stdoutToo = false;
        std::vector<std::string> environment;  // "NAME=value", added to the test's own
        unsigned short columns = 80;
    };

    explicit CliOnTerminal(std::vector<std::string> arguments) : CliOnTerminal(arguments, {}) {}
    CliOnTerminal(std::vector<std::string> arguments, Options options) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0) {
            return;
        }
        // Held here too, so the terminal stays readable before the program opens it.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios2 line{};
        ::ioctl(slave_, TCGETS2, &line);
        line.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // line breaks as the program wrote them
        ::ioctl(slave_, TCSETS2, &line);
        winsize size{};
        size.ws_row = 40;
        size.ws_col = options.columns;
        ::ioctl(slave_, TIOCSWINSZ, &size);

        arguments.insert(arguments.begin(), QUILLMAR_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        child_ = ::fork();
        if (child_ == 0) {
            for (std::string& setting : options.environment) {
                ::putenv(setting.data());
            }
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(options.stdoutToo ? slave_ : nothing, STDOUT_FILENO);
            ::dup2(slave_, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~CliOnTerminal() {
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (const int fd : {slave_, master_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CliOnTerminal(const CliOnTerminal&) = delete;
    CliOnTerminal& operator=(const CliOnTerminal&) = delete;

    // Reads what the program writes until `text` shows up or `limit` has passed.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (screen_.find(text) == std::string::npos) {
            if (Clock::now() >= end) {
                return false;
            }
            ReadSome(50);
        }
        return true;
    }

    void Signal(int signal) { ::kill(child_, signal); }

    // Waits for the program to end; its exit status, -1 when a signal ended it, -2 when it is
    // still running.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        int status = 0;
        while (::waitpid(child_, &status, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                return -2;
            }
            ReadSome(20);
        }
        exited_ = true;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Screen() const { return screen_; }

private:
    bool ReadSome(int waitMs) {
        pollfd entry{master_, POLLIN, 0};
        if (::poll(&entry, 1, waitMs) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        screen_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    std::string screen_;
};

}  // namespace quillmar::testing
