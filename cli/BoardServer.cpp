/*
 * Serves the station's board to browsers over HTTP from a background thread. The constructor
 * registers the handlers, binds the port on the caller's thread and then starts the listener, so a
 * failed bind reaches the caller as an exception. A request first passes the method and Host
 * checks; a route then hands out built-in text, one snapshot of the board or a stream of
 * snapshots. Handlers read the shared board and the stop flag from pool threads, so the board must
 * outlive the server.
 */
#include "BoardServer.h"

#include <httplib.h>

#include <chrono>
#include <regex>

#include "BoardFiles.h"
#include "Commands.h"

namespace quillmar::cli {
namespace {

// A stream that carries nothing for this long gets a comment line, so that a proxy or the
// browser does not take it for dead.
constexpr std::uint64_t kKeepAliveMs = 15000;
// Changes that come close together (progress) go out together, a few times a second at most.
constexpr auto kGatherChanges = std::chrono::milliseconds(150);
// How often a stream looks whether the server is stopping.
constexpr std::uint64_t kStreamLookMs = 250;
// Browsers that may watch at once, each stream holding a thread.
constexpr std::size_t kThreads = 32;

std::string StateText(const StationBoard& board) {
    return BoardJson(board.Take()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The handler keeps the two pointers, not copies of the text, so both must stay valid as long as
// the server runs.
void ServeFile(httplib::Server& server, const std::string& path, const char* body,
               const char* type) {
    server.Get(path, [body, type](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, type);
    });
}

}  // namespace

BoardAddress BoardAddress::Parse(const std::string& text, std::string& error) {
    // Five digits at most keep std::stoi from overflowing, and the range test then drops 65536 to
    // 99999. "8080" leaves the default host; "[::1]:8080" gives host "::1", without brackets, and
    // port 8080. `error` is written only on failure.
    static const std::regex pattern(R"(^(?:(\[[0-9A-Fa-f:.]+\]|[0-9A-Za-z.\-]+):)?(\d{1,5})$)");
    std::smatch parts;
    BoardAddress address;
    if (!std::regex_match(text, parts, pattern) || std::stoi(parts[2].str()) > 65535) {
        error = "give the board's port, or an address and a port: 8080, 0.0.0.0:8080, [::1]:8080";
        return address;
    }
    if (parts[1].matched) {
        address.host = parts[1].str();
        if (address.host.front() == '[') {
            address.host = address.host.substr(1, address.host.size() - 2);
        }
    }
    address.port = std::stoi(parts[2].str());
    return address;
}

bool BoardAddress::IsLoopback() const {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

BoardServer::BoardServer(const StationBoard& board, const BoardAddress& address)
    : board_(board), address_(address), server_(std::make_unique<httplib::Server>()) {
    httplib::Server& server = *server_;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
            response.set_content("the board is read-only\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!HostAccepted(request.get_header_value("Host"))) {
            response.status = 421;
            response.set_content("this board answers only on the address it listens on\n",
                                 "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Cache-Control", "no-store");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    ServeFile(server, "/", kBoardPage, "text/html; charset=utf-8");
    ServeFile(server, "/board.js", kBoardScript, "text/javascript; charset=utf-8");
    ServeFile(server, "/board.css", kBoardStyle, "text/css; charset=utf-8");
    server.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(StateText(board_), "application/json");
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        auto seen = std::make_shared<std::uint64_t>(0);
        auto sent = std::make_shared<bool>(false);
        response.set_chunked_content_provider(
            "text/event-stream", [this, seen, sent](std::size_t, httplib::DataSink& sink) {
                // The provider is called again after each successful write, and quietMs starts
                // from 0 each time. The first call skips the loop, as nothing was sent yet, so a
                // new browser gets the state at once. Later calls wait in steps of 250 ms, and
                // after 60 quiet steps (15000 ms) a comment line goes out.
                std::uint64_t quietMs = 0;
                while (*sent && !stopping_) {
                    const std::uint64_t version = board_.WaitForChange(*seen, kStreamLookMs);
                    if (version != *seen) {
                        std::this_thread::sleep_for(kGatherChanges);
                        break;
                    }
                    quietMs += kStreamLookMs;
                    if (quietMs >= kKeepAliveMs) {
                        const std::string comment = ": still here\n\n";
                        return sink.write(comment.data(), comment.size());
                    }
                }
                if (stopping_) {
                    sink.done();
                    return true;
                }
                // The snapshot is taken after the gathering pause and its own version is
                // remembered, not the one that ended the wait. Changes made during the pause are
                // thus part of this event and do not cause another.
                const StationBoard::View view = board_.Take();
                *seen = view.version;
                *sent = true;
                // Compact JSON holds no raw line breaks, so one data line carries it whole; the
                // blank line ends the event.
                const std::string event =
                    "data: " +
                    BoardJson(view).dump(-1, ' ', false,
                                         nlohmann::json::error_handler_t::replace) +
                    "\n\n";
                return sink.write(event.data(), event.size());
            });
    });

    const int port = address_.port == 0 ? server.bind_to_any_port(address_.host)
                                        : (server.bind_to_port(address_.host, address_.port)
                                               ? address_.port
                                               : -1);
    if (port <= 0) {
        throw CommandFailure("cannot serve the board on " + address_.host + ":" +
                             std::to_string(address_.port) +
                             ": the port is taken or the address is not this machine's");
    }
    // With port 0 the system picked a free port. The real number is stored before the thread
    // starts, because Url and HostAccepted both read it.
    address_.port = port;
    thread_ = std::thread([&server] { server.listen_after_bind(); });
}

BoardServer::~BoardServer() {
    // The flag goes first so that open streams leave their wait at the next look. The join then
    // makes sure that no handler uses the members while they are destroyed.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string BoardServer::Url() const {
    const bool v6 = address_.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address_.host + "]" : address_.host) + ":" +
           std::to_string(address_.port) + "/";
}

bool BoardServer::HostAccepted(const std::string& host) const {
    if (!address_.IsLoopback()) {
        return true;  // written out by the operator: whoever reaches the address may read it
    }
    const std::string port = ":" + std::to_string(address_.port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == name + port) {
            return true;
        }
    }
    return host == address_.host + port;
}

}  // namespace quillmar::cli
