#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace quillmar::testing {

// quillmar-cli running on its own, with both of its output streams read as they come.
class CliProcess {
    using Clock = std::chrono::steady_clock;

public:
    explicit CliProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUILLMAR_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (const int fd : {out[0], out[1], err[0], err[1]}) {
                ::close(fd);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~CliProcess() {
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (const int fd : {out_, err_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads until `text` shows up in stdout (or stderr) or `limit` has passed.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        return WaitFor(output_, text, limit);
    }
    bool WaitForErrors(const std::string& text, std::chrono::milliseconds limit) {
        return WaitFor(errors_, text, limit);
    }
    void Signal(int signal) { ::kill(child_, signal); }
    // The exit status, -1 when a signal ended the program, -2 when it is still running.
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
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }

private:
    bool WaitFor(const std::string& stream, const std::string& text,
                 std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (stream.find(text) == std::string::npos) {
            if (Clock::now() >= end) {
                return false;
            }
            ReadSome(50);
        }
        return true;
    }
    bool ReadSome(int waitMs) {
        pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(entries, 2, waitMs) <= 0) {
            return false;
        }
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if ((entries[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = ::read(entries[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                (i == 0 ? output_ : errors_).append(chunk, static_cast<std::size_t>(count));
                got = true;
            }
        }
        return got;
    }

    pid_t child_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string output_;
    std::string errors_;
};

}  // namespace quillmar::testing
