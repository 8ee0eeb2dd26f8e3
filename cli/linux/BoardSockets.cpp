#include "BoardSockets.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmar::cli {

MHD_socket ListenOn(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return MHD_INVALID_SOCKET;
    }
    int listening = -1;
    for (const addrinfo* entry = found; entry != nullptr && listening < 0; entry = entry->ai_next) {
        listening = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                             entry->ai_protocol);
        if (listening < 0) {
            continue;
        }
        const int on = 1;
        const int off = 0;
        // A port whose last connections linger after a station ended is taken again at once;
        // one that a server listens on still is not.
        ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (entry->ai_family == AF_INET6) {
            ::setsockopt(listening, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        if (::bind(listening, entry->ai_addr, entry->ai_addrlen) != 0 ||
            ::listen(listening, SOMAXCONN) != 0) {
            ::close(listening);
            listening = -1;
        }
    }
    ::freeaddrinfo(found);
    return listening;
}

int PortOfSocket(MHD_socket socket) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return -1;
    }
    if (bound.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
}

void ShutSocket(MHD_socket socket) {
    ::shutdown(socket, SHUT_RDWR);
}

std::vector<bool> ReadersStirred(const std::vector<MHD_socket>& sockets) {
    std::vector<pollfd> polled;
    for (const MHD_socket socket : sockets) {
        polled.push_back({socket, POLLIN | POLLRDHUP, 0});
    }
    std::vector<bool> stirred(sockets.size(), false);
    if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0) {
        return stirred;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
        stirred[i] = polled[i].revents != 0;
    }
    return stirred;
}

}  // namespace quillmar::cli
