#include "BoardSockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace quillmar::cli {
namespace {

// Windows Sockets, started once for the process and never stopped: the library's thread and
// connections may outlive any one board.
bool SocketsStarted() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

MHD_socket ListenOn(const std::string& host, int port) {
    if (!SocketsStarted()) {
        return MHD_INVALID_SOCKET;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return MHD_INVALID_SOCKET;
    }
    SOCKET listening = INVALID_SOCKET;
    for (const addrinfo* entry = found; entry != nullptr && listening == INVALID_SOCKET;
         entry = entry->ai_next) {
        listening = ::WSASocketW(entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                                 nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (listening == INVALID_SOCKET) {
            continue;
        }
        // Windows lets a second socket take a port another listens on when either asks for
        // SO_REUSEADDR; this one asks that none may take its own, and a port whose last
        // connections linger after a station ended is free anyway.
        const BOOL on = TRUE;
        const DWORD off = 0;
        ::setsockopt(listening, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on);
        if (entry->ai_family == AF_INET6) {
            ::setsockopt(listening, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                         sizeof off);
        }
        u_long nonBlocking = 1;
        if (::ioctlsocket(listening, FIONBIO, &nonBlocking) != 0 ||
            ::bind(listening, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0 ||
            ::listen(listening, SOMAXCONN) != 0) {
            ::closesocket(listening);
            listening = INVALID_SOCKET;
        }
    }
    ::freeaddrinfo(found);
    return listening;
}

int PortOfSocket(MHD_socket socket) {
    sockaddr_storage bound{};
    int length = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return -1;
    }
    if (bound.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
}

void ShutSocket(MHD_socket socket) {
    ::shutdown(socket, SD_BOTH);
}

std::vector<bool> ReadersStirred(const std::vector<MHD_socket>& sockets) {
    std::vector<WSAPOLLFD> polled;
    for (const MHD_socket socket : sockets) {
        // A reader gone comes as POLLHUP or as readable with nothing to read, both without
        // being asked for.
        polled.push_back({socket, POLLRDNORM, 0});
    }
    std::vector<bool> stirred(sockets.size(), false);
    if (polled.empty() || ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), 0) <= 0) {
        return stirred;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
        stirred[i] = polled[i].revents != 0;
    }
    return stirred;
}

}  // namespace quillmar::cli
