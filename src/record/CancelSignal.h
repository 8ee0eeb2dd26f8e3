#pragma once

namespace quillmar {

// Raised once by one thread to end another's waits on the database at once: a descriptor that
// becomes readable, polled beside the connection's socket. Once raised it stays raised.
class CancelSignal {
public:
    CancelSignal();  // throws std::system_error when the system gives no descriptor
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void Raise();
    bool Raised() const;
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace quillmar
