#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "StationBoard.h"

namespace httplib {
class Server;
}

namespace quillmar::cli {

// Where the browser's board listens: "[ADDR:]PORT", ADDR 127.0.0.1 unless written out (an IPv6
// address in brackets). Empty `error` when the text is one.
struct BoardAddress {
    std::string host = "127.0.0.1";
    int port = 0;

    static BoardAddress Parse(const std::string& text, std::string& error);
    bool IsLoopback() const;
};

// The station's board in a browser, served while the station runs: the page and its script
// (built into the program, nothing fetched from elsewhere), GET /state (the board as JSON), and
// GET /events, a stream of server-sent events that carries the state at every change. Read-only:
// every other method is refused, and nothing served changes what the station does. Listening on
// a loopback address, it answers only requests addressed to the loopback, so a page of another
// site cannot read it through a host name that leads here.
class BoardServer {
public:
    // Listens at once; throws CommandFailure when it cannot (the port is taken, the address is
    // not this machine's).
    BoardServer(const StationBoard& board, const BoardAddress& address);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // "http://127.0.0.1:8080/", with the port it listens on.
    std::string Url() const;

private:
    bool HostAccepted(const std::string& host) const;

    const StationBoard& board_;
    BoardAddress address_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
};

}  // namespace quillmar::cli
