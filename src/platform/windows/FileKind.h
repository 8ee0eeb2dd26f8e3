#pragma once

#include <windows.h>

namespace quillmar {

// Why a handle that is no file on a disk cannot take lines (GetFileType's kinds).
inline const char* FileKindText(DWORD type) {
    switch (type) {
        case FILE_TYPE_CHAR:
            return "it is a device";
        case FILE_TYPE_PIPE:
            return "it is a pipe";
        default:
            return "it is not a regular file";
    }
}

}  // namespace quillmar
