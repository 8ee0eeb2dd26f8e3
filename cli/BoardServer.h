#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "StationBoard.h"

namespace quillmar::cli {

// Where the browser's board listens: "[ADDR:]PORT", ADDR 127.0.0.1 unless written out (an IPv6
// address in brackets). Empty `error` when the text is one.
struct BoardAddress {
    std::string host = "127.0.0.1";
    int port = 0;

    static BoardAddress Parse(const std::string& text, std::string& error);
    bool IsLoopback() const;
    // 0.0.0.0 or ::, every address of the machine.
    bool IsEverywhere() const;
};

// What the board's server gives one client and all of them, so that a neighbour on the line's
// network can neither eat the station's memory nor lock the line's screens out.
struct BoardLimits {
    // Connections at once, in all and from one address; one over is closed as it comes.
    unsigned connections = 512;
    unsigned connectionsPerAddress = 32;
    // The request line and the headers together; a request over it gets 414 or 431.
    std::size_t requestBytes = 16 * 1024;
    std::size_t headers = 64;
    // The time a client has to send its request, from its connection or from the end of the
    // answer before; a connection that has sent no whole request by then is closed. A browser
    // sends its request as it connects.
    unsigned requestSeconds = 5;
    // A connection that takes nothing of what it is sent for this long is closed.
    unsigned stalledSeconds = 10;
};

// The station's board in a browser, served while the station runs: the page and its script
// (built into the program, nothing fetched from elsewhere), GET /state (the board as JSON),
// GET /events, a stream of server-sent events that carries the state at every change, and
// GET /metrics, the board's figures for tools that watch a line. Read-only: every other method
// is refused, and nothing served changes what the station does. Listening on a loopback
// address, it answers only requests addressed to the loopback, so a page of another site cannot
// read it through a host name that leads here. A request that is not one, or that names its
// host twice, gets 400 and its connection is closed.
//
// One thread serves every connection; an event stream whose reader is not reading waits
// without one, holding the last state it was given.
class BoardServer {
public:
    // Listens at once; throws CommandFailure when it cannot (the port is taken, the address is
    // not this machine's).
    BoardServer(const StationBoard& board, const BoardAddress& address,
                const BoardLimits& limits = {});
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:8080/", with the port it listens on.
    std::string Url() const;
    // What the station prints of the board: its address, or, listening on every address, each
    // of this machine's own addresses a screen can open it on, and that the loopback-only Host
    // check does not apply there. Each line begins with "board: ".
    std::vector<std::string> Banner() const;

    class Daemon;

private:
    std::unique_ptr<Daemon> daemon_;
};

}  // namespace quillmar::cli
