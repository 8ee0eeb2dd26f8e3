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

#include "support/RunProgram.h"
#include "support/WatchedProcess.h"

namespace quillmar::testing {

// quillmar-cli with its stderr (and, when asked, its stdout) on a pseudo-terminal, as on an
// operator's screen, so it draws there what it draws on a terminal.
class CliOnTerminal : public WatchedProcess {
public:
    struct Options {
        bool stdoutToo = false;
        // Standard input on the terminal too, which is then the program's own (its session's
        // controlling terminal, with the program in the foreground): keys typed reach it.
        bool stdinToo = false;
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
        std::vector<char*> argv = testing::ArgumentVector(arguments);
        const pid_t child = ::fork();
        if (child == 0) {
            for (std::string& setting : options.environment) {
                ::putenv(setting.data());
            }
            const int nothing = ::open("/dev/null", O_RDWR);
            if (options.stdinToo) {
                ::setsid();
                ::ioctl(slave_, TIOCSCTTY, 0);
            }
            ::dup2(options.stdinToo ? slave_ : nothing, STDIN_FILENO);
            ::dup2(options.stdoutToo ? slave_ : nothing, STDOUT_FILENO);
            ::dup2(slave_, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Watch(child);
        Read(master_, screen_);
    }
    ~CliOnTerminal() {
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }

    // Reads what the program writes until `text` shows up or `limit` has passed.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
        return WatchedProcess::WaitFor(screen_, text, limit);
    }

    const std::string& Screen() const { return screen_; }

    // Types `keys` on the terminal.
    void Type(const std::string& keys) {
        [[maybe_unused]] const ssize_t written = ::write(master_, keys.data(), keys.size());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string screen_;
};

}  // namespace quillmar::testing
