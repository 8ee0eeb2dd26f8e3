#pragma once

namespace quillmar {

// A flag that an event loop can wait for as a descriptor, readable while the flag is raised
// (an eventfd on Linux). Where the system has no such descriptor Fd() is -1, and the loop asks
// whoever raises the flag instead.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int Fd() const { return fd_; }
    void Raise();
    void Clear();

private:
    int fd_ = -1;
};

}  // namespace quillmar
