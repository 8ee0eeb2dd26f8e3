#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WatchedProcess.h"

namespace quillmar::testing {

// quillmar-cli running on its own, with both of its output streams read as they come. The
// program is this build's unless `program` names another way to start one (Wine and the
// Windows build's, say), which the arguments follow.
class CliProcess : public WatchedProcess {
public:
    explicit CliProcess(std::vector<std::string> arguments,
                        const std::vector<std::string>& program = {QUILLMAR_CLI_PATH}) {
        arguments.insert(arguments.begin(), program.begin(), program.end());
        std::vector<char*> argv = testing::ArgumentVector(arguments);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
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
        Watch(child);
        Read(out[0], output_);
        Read(err[0], errors_);
    }

    // Reads until `text` shows up in stdout (or stderr) or `limit` has passed.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        return WaitFor(output_, text, limit);
    }
    bool WaitForErrors(const std::string& text, std::chrono::milliseconds limit) {
        return WaitFor(errors_, text, limit);
    }
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }

private:
    std::string output_;
    std::string errors_;
};

// An image for the simulated bench's ESC, made of `body` (64 KiB of it written there first)
// with `pack`: the whole-file form, version V1.02, device type 2, which the bench's charger
// (type 1) refuses with the type check. What pack said, for the test to check.
inline CommandResult PackBenchEscImage(const std::string& body, const std::string& image) {
    WriteFile(body, RandomBytes(64 * 1024, 11));
    return RunProgram({QUILLMAR_CLI_PATH, "--simulate", "pack", "--body", body, "-o", image,
                       "--form", "whole-file", "--signature", "Tarvo ESC", "--version", "V1.02",
                       "--type", "Demo", "--device-type", "2"});
}

}  // namespace quillmar::testing
