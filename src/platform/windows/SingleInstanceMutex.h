#pragma once

#include <string>

#include "platform/windows/WindowsHandles.h"

namespace quillmar {

// The guard that keeps a second copy of the window from starting: a named mutex, created
// owned and held until the object (in practice the process) goes.
class SingleInstanceMutex {
public:
    // The application's name: the executable's file name without its extension ("quillmar").
    static std::string ApplicationName();

    explicit SingleInstanceMutex(const std::string& name = ApplicationName());

    // True when another process holds the mutex already: this copy should end.
    bool AlreadyRunning() const { return alreadyRunning_; }

private:
    UniqueHandle mutex_;
    bool alreadyRunning_ = false;
};

}  // namespace quillmar
