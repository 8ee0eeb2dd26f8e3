#pragma once

#include <chrono>
#include <cstdint>

namespace quillmar {

// Raised once by one thread to end another's waits on a network socket at once: an eventfd on
// Linux, a connected pair of loopback sockets on Windows, waited on beside the other socket.
// Once raised it stays raised.
class CancelSignal {
public:
    CancelSignal();  // throws std::system_error when the system gives no descriptor
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void Raise();
    bool Raised() const;
    // What a wait watches: readable once raised (a descriptor, or a SOCKET on Windows).
    std::intptr_t Handle() const { return watched_; }

private:
    std::intptr_t watched_ = -1;
    std::intptr_t raiser_ = -1;  // written to raise it: the eventfd itself, or the pair's other end
};

enum class SocketWait { Ready, TimedOut, Cancelled, Failed };

// What a wait on a socket waits for; both may be given.
inline constexpr int kSocketReadable = 1;
inline constexpr int kSocketWritable = 2;

// Waits up to `timeout` until `socket` (as PQsocket gives it: a descriptor, or a SOCKET on
// Windows) is ready for one of `events` or has failed, or until `cancel` is raised. An
// interrupted wait goes on for the time left.
SocketWait WaitForSocket(int socket, int events, std::chrono::milliseconds timeout,
                         const CancelSignal* cancel = nullptr);

}  // namespace quillmar
