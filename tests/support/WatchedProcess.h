#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace quillmar::testing {

// A program started by a test, whose output streams are read as they come while the test
// waits for a text or for the program's end. Killed if it is still running at the end.
class WatchedProcess {
    using Clock = std::chrono::steady_clock;

public:
    WatchedProcess() = default;
    ~WatchedProcess() {
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (const Stream& stream : streams_) {
            ::close(stream.fd);
        }
    }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    pid_t Pid() const { return child_; }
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

protected:
    // The started program; its output comes on `fd` into `text`, once for each stream.
    void Watch(pid_t child) { child_ = child; }
    void Read(int fd, std::string& text) { streams_.push_back({fd, &text}); }

    // Reads until `text` shows up in `stream` or `limit` has passed.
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

private:
    struct Stream {
        int fd;
        std::string* text;
    };

    bool ReadSome(int waitMs) {
        std::vector<pollfd> entries;
        for (const Stream& stream : streams_) {
            entries.push_back({stream.fd, POLLIN, 0});
        }
        if (::poll(entries.data(), entries.size(), waitMs) <= 0) {
            return false;
        }
        bool got = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if ((entries[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = ::read(entries[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                streams_[i].text->append(chunk, static_cast<std::size_t>(count));
                got = true;
            }
        }
        return got;
    }

    pid_t child_ = -1;
    bool exited_ = false;
    std::vector<Stream> streams_;
};

}  // namespace quillmar::testing
