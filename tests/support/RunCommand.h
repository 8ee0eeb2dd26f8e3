/*
 * Runs a shell command line to its end and returns its exit status with the two output streams
 * kept apart: stdout comes through a pipe, stderr through a temporary file that is removed before
 * the result is returned.
 */
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace quillmar::testing {

struct CommandResult {
    // Stays -1 when popen() fails, and is set to -1 when the shell did not exit by itself.
    int status = -1;
    std::string output;  // stdout only; stderr goes to `errors`
    std::string errors;
};

// Runs a shell command line built by the test itself (never from outside input).
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    char errorsName[] = "/tmp/quillmar-stderr-XXXXXX";
    const int errorsFd = ::mkstemp(errorsName);
    // The redirection goes at the end of the line, so in a list such as `a; b` it covers `b`
    // alone.
    FILE* pipe = ::popen((command + " 2>" + errorsName).c_str(), "r");
    if (pipe != nullptr) {
        std::array<char, 4096> chunk{};
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
            result.output.append(chunk.data(), got);
        }
        const int raw = ::pclose(pipe);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    if (FILE* errors = std::fopen(errorsName, "r")) {
        std::array<char, 4096> chunk{};
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), errors)) > 0) {
            result.errors.append(chunk.data(), got);
        }
        std::fclose(errors);
    }
    if (errorsFd >= 0) {
        ::close(errorsFd);
    }
    std::remove(errorsName);
    return result;
}

}  // namespace quillmar::testing
