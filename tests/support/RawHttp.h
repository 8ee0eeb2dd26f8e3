#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace quillmar::testing {

// A connection to a server on the loopback that sends exactly the bytes it is given, as a
// browser or a hostile neighbour would, from any address of 127.0.0.0/8: a server that limits
// the connections of one address sees each such address as a machine of its own.
class RawConnection {
    using Clock = std::chrono::steady_clock;

public:
    // `receiveBuffer`: the socket's receive buffer in bytes (0: the system's), for a reader
    // that takes nothing and should fill up soon.
    RawConnection(int port, const std::string& from = "127.0.0.1", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return fd_ >= 0; }

    // Sends what the socket takes now, waiting at most `limit` for room; false once the server
    // has closed or the bytes did not all go.
    bool Send(std::string_view bytes,
              std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
        const auto end = Clock::now() + limit;
        while (!bytes.empty() && fd_ >= 0) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && errno != EAGAIN) {
                closed_ = true;
                return false;
            }
            if (!Wait(POLLOUT, end)) {
                return false;
            }
        }
        return bytes.empty() && fd_ >= 0;
    }

    // Reads what comes until the server closes the connection, `until` shows up in what was
    // read, or `limit` has passed.
    const std::string& Read(std::chrono::milliseconds limit, std::string_view until = {}) {
        const auto end = Clock::now() + limit;
        while (fd_ >= 0 && !closed_ &&
               (until.empty() || received_.find(until) == std::string::npos)) {
            char chunk[8192];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got > 0) {
                received_.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EAGAIN) {
                closed_ = true;
            } else if (!Wait(POLLIN, end)) {
                break;
            }
        }
        return received_;
    }

    // Whether the server has closed the connection, looked at without waiting.
    bool Closed() {
        Read(std::chrono::milliseconds(0));
        return closed_;
    }
    const std::string& Received() const { return received_; }
    // What was read so far, which is then forgotten: the next answer on the connection is
    // read on its own.
    std::string Take() { return std::exchange(received_, {}); }

private:
    bool Wait(short events, Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd_, events, 0};
        return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

// A request of the board's kind: GET `path` from `host` ("127.0.0.1:8080").
inline std::string GetRequest(const std::string& path, const std::string& host) {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// The status of the first answer in `text` ("HTTP/1.1 400 Bad Request" gives 400); 0 for none.
inline int StatusOf(const std::string& text) {
    if (text.rfind("HTTP/1.", 0) != 0 || text.size() < 12) {
        return 0;
    }
    return std::stoi(text.substr(9, 3));
}

// The body of the one answer in `text`, after its headers.
inline std::string BodyOf(const std::string& text) {
    const std::size_t end = text.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : text.substr(end + 4);
}

// The resident memory of a process, from /proc, in bytes; 0 once it is gone.
inline long ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6)) * 1024;
        }
    }
    return 0;
}

}  // namespace quillmar::testing
