#pragma once

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace quillmar {

// The system's words for an error number.
inline std::string SystemText(int error) {
    return std::generic_category().message(error);
}

// Why a path that is no regular file cannot take lines: "it is a folder", "it is a pipe
// (FIFO)", ...
inline const char* FileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISCHR(mode)) {
        return "it is a character device";
    }
    if (S_ISBLK(mode)) {
        return "it is a block device";
    }
    if (S_ISFIFO(mode)) {
        return "it is a pipe (FIFO)";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket";
    }
    return "it is not a regular file";
}

}  // namespace quillmar
