#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/RunCommand.h"

namespace quillmar::testing {

namespace detail {

inline std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace detail

// The argument vector execv() takes, ending in a null pointer: pointers into `arguments`, which
// must outlive it.
inline std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs a program without a shell, so arguments may hold any byte; stdout and stderr are
// captured apart. The status is -1 when the program did not exit by itself.
inline CommandResult RunProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv = ArgumentVector(arguments);

    char errorsName[] = "/tmp/quillmar-stderr-XXXXXX";
    const int errorsFd = ::mkstemp(errorsName);
    int out[2];
    CommandResult result;
    if (errorsFd < 0 || ::pipe(out) != 0) {
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errorsFd, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    result.output = detail::ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(errorsFd, 0, SEEK_SET);
    result.errors = detail::ReadAll(errorsFd);
    ::close(errorsFd);
    ::unlink(errorsName);
    return result;
}

}  // namespace quillmar::testing
