#include "platform/SocketWait.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

namespace quillmar {
namespace {

SOCKET AsSocket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// Winsock is started for as long as a signal lives; the calls are counted by the system.
void StartSockets() {
    WSADATA data{};
    if (const int failed = ::WSAStartup(MAKEWORD(2, 2), &data); failed != 0) {
        throw std::system_error(failed, std::system_category(), "cannot start Windows sockets");
    }
}

// Two connected TCP sockets on the loopback: `watched` becomes readable when `raiser` writes.
void MakePair(SOCKET& watched, SOCKET& raiser) {
    const auto fail = [](const char* what) {
        throw std::system_error(::WSAGetLastError(), std::system_category(), what);
    };
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        fail("cannot make a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    const bool listening =
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::listen(listener, 1) == 0;
    raiser = listening ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    const bool connected =
        raiser != INVALID_SOCKET &&
        ::connect(raiser, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    watched = connected ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    const int error = ::WSAGetLastError();
    ::closesocket(listener);
    if (watched == INVALID_SOCKET) {
        if (raiser != INVALID_SOCKET) {
            ::closesocket(raiser);
        }
        throw std::system_error(error, std::system_category(), "cannot make a loopback socket pair");
    }
    u_long nonblocking = 1;
    ::ioctlsocket(watched, FIONBIO, &nonblocking);
    ::ioctlsocket(raiser, FIONBIO, &nonblocking);
}

}  // namespace

CancelSignal::CancelSignal() {
    StartSockets();
    SOCKET watched = INVALID_SOCKET;
    SOCKET raiser = INVALID_SOCKET;
    try {
        MakePair(watched, raiser);
    } catch (...) {
        ::WSACleanup();
        throw;
    }
    watched_ = static_cast<std::intptr_t>(watched);
    raiser_ = static_cast<std::intptr_t>(raiser);
}

CancelSignal::~CancelSignal() {
    ::closesocket(AsSocket(watched_));
    ::closesocket(AsSocket(raiser_));
    ::WSACleanup();
}

void CancelSignal::Raise() {
    // One byte is enough and nobody reads it: once raised, the socket stays readable. A full
    // buffer refuses the byte, and then it is raised already.
    const char one = 1;
    ::send(AsSocket(raiser_), &one, 1, 0);
}

bool CancelSignal::Raised() const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(watched_), &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) > 0;
}

// select() rather than WSAPoll: it reports a connection that failed to be made (in the
// exception set), which WSAPoll of older Windows versions never does.
SocketWait WaitForSocket(int socket, int events, std::chrono::milliseconds timeout,
                         const CancelSignal* cancel) {
    const SOCKET watched = static_cast<SOCKET>(socket);
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(watched, &failed);
    if ((events & kSocketReadable) != 0) {
        FD_SET(watched, &readable);
    }
    if ((events & kSocketWritable) != 0) {
        FD_SET(watched, &writable);
    }
    if (cancel != nullptr) {
        FD_SET(AsSocket(cancel->Handle()), &readable);
    }
    const long long milliseconds = timeout.count() > 0 ? timeout.count() : 0;
    timeval wait{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1000)};
    const int ready = ::select(0, &readable, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) {
        return SocketWait::Failed;
    }
    if (cancel != nullptr && FD_ISSET(AsSocket(cancel->Handle()), &readable)) {
        return SocketWait::Cancelled;
    }
    return ready > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

}  // namespace quillmar
