#include "BoardServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string_view>
#include <thread>

#include "BoardFiles.h"
#include "BoardMetrics.h"
#include "BoardSockets.h"
#include "Commands.h"
#include "MachineAddresses.h"

namespace quillmar::cli {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A stream that carries nothing for this long gets a comment line, so that a proxy or the
// browser does not take it for dead, and a reader that has gone is found out.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Changes that come close together (progress) go out together, a few times a second at most.
constexpr auto kGatherChanges = std::chrono::milliseconds(150);
// How often the server looks for changes and whether it is stopping, and how often for
// requests that take too long and for readers gone.
constexpr std::uint64_t kLookMs = 50;
constexpr auto kLookAtConnections = std::chrono::milliseconds(250);
// The buffer of an event stream's answer; its text goes out through the connection's own.
constexpr std::size_t kStreamBlock = 1024;

const char* const kKeepAliveComment = ": still here\n\n";

std::string JsonText(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One event stream: the event it is sending and how far it has come. Suspended when it has
// sent everything there is, and resumed when there is more or its reader has gone.
struct Stream {
    BoardServer::Daemon* daemon = nullptr;
    MHD_Connection* connection = nullptr;
    MHD_socket socket = MHD_INVALID_SOCKET;
    bool gone = false;  // the reader closed its end, or sent what a stream's reader never sends
    std::shared_ptr<const std::string> text;
    std::size_t offset = 0;
    std::uint64_t event = 0;  // the number of the last event taken
    std::uint64_t pulse = 0;  // of the last keep-alive taken
    bool suspended = false;
};

// One connection, for the time its request may take.
struct Peer {
    MHD_socket socket = MHD_INVALID_SOCKET;
    SteadyClock::time_point since;  // of the connection, or of the end of the last answer
    bool answering = false;         // a whole request came; its answer is under way
    bool cut = false;
};

struct Headers {
    std::size_t count = 0;
    std::size_t hosts = 0;
    std::string host;
};

bool SameNameAnyCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

MHD_Result CountHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& headers = *static_cast<Headers*>(cls);
    ++headers.count;
    if (SameNameAnyCase(key, MHD_HTTP_HEADER_HOST)) {
        ++headers.hosts;
        headers.host = value != nullptr ? value : "";
    }
    return MHD_YES;
}

std::string UrlOf(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// The station's board as a board's content.
class StationContent : public BoardContent {
public:
    explicit StationContent(const StationBoard& board) : board_(board) {}
    Files Page() const override { return {kBoardPage, kBoardScript, kBoardStyle}; }
    State Take() const override {
        const StationBoard::View view = board_.Take();
        return {view.version, JsonText(BoardJson(view))};
    }
    std::string Metrics() const override { return MetricsText(board_.Take()); }
    std::uint64_t WaitForChange(std::uint64_t seen, std::uint64_t timeoutMs) const override {
        return board_.WaitForChange(seen, timeoutMs);
    }

private:
    const StationBoard& board_;
};

}  // namespace

class BoardServer::Daemon {
public:
    Daemon(std::shared_ptr<const BoardContent> content, const BoardAddress& address,
           const BoardLimits& limits)
        : content_(std::move(content)), board_(*content_), address_(address), limits_(limits) {
        // Bound here rather than by the library, so that the port taken for port 0 is known
        // and "::" takes IPv4 too.
        const MHD_socket listening = ListenOn(address_.host, address_.port);
        if (listening == MHD_INVALID_SOCKET) {
            throw CommandFailure("cannot serve the board on " + address_.host + ":" +
                                 std::to_string(address_.port) +
                                 ": the port is taken or the address is not this machine's");
        }
        address_.port = PortOfSocket(listening);
        Publish();
        // clang-format off
        daemon_ = MHD_start_daemon(
            MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
            &Daemon::Answer, this,
            MHD_OPTION_LISTEN_SOCKET, listening,
            MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.requestBytes,
            MHD_OPTION_CONNECTION_TIMEOUT, limits_.stalledSeconds,
            // A request that bends the protocol is refused (an HTTP/1.1 request without a
            // host, spaces in its target) rather than read as meant.
            MHD_OPTION_STRICT_FOR_CLIENT, 1,
            MHD_OPTION_NOTIFY_CONNECTION, &Daemon::Connection, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Daemon::Completed, this,
            MHD_OPTION_END);
        // clang-format on
        if (daemon_ == nullptr) {
            // The socket is left to the library, which closes it on some of its ways out.
            throw CommandFailure("cannot serve the board on " + address_.host + ":" +
                                 std::to_string(address_.port));
        }
        watch_ = std::thread([this] { Watch(); });
    }

    ~Daemon() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            // Ended by their next read; the library stops only once none is suspended.
            ResumeStreams();
        }
        wake_.notify_all();
        watch_.join();
        MHD_stop_daemon(daemon_);
    }

    int Port() const { return address_.port; }
    const BoardAddress& Address() const { return address_; }

private:
    // Every request, called once its headers are in and again once it is whole. A request the
    // board refuses, or one that carries a body, is answered at once and its connection closed
    // after the answer; any other is answered when it is whole, and its connection may stay.
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, std::size_t* bodySize,
                             void** request) {
        auto& self = *static_cast<Daemon*>(cls);
        if (*request == nullptr) {
            *request = &self;
            self.Answering(connection);
            if (const std::optional<MHD_Result> refused = self.Refuse(connection, method)) {
                return *refused;
            }
            if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                            MHD_HTTP_HEADER_CONTENT_LENGTH) == nullptr &&
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                            MHD_HTTP_HEADER_TRANSFER_ENCODING) == nullptr) {
                return MHD_YES;
            }
        } else if (*bodySize != 0) {
            *bodySize = 0;
            return MHD_YES;
        }
        return self.Serve(connection, url);
    }

    // The answer to a request the board does not serve, queued; nullopt for one it serves.
    std::optional<MHD_Result> Refuse(MHD_Connection* connection, const std::string& method) {
        Headers headers;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &headers);
        if (headers.hosts > 1) {
            return SendText(connection, MHD_HTTP_BAD_REQUEST, "the request names its host twice\n",
                            true);
        }
        if (headers.count > limits_.headers) {
            return SendText(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                            "too many header lines\n", true);
        }
        if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
            return SendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "the board is read-only\n",
                            true, "GET, HEAD");
        }
        if (!HostAccepted(headers.host)) {
            return SendText(connection, MHD_HTTP_MISDIRECTED_REQUEST,
                            "this board answers only on the address it listens on\n", true);
        }
        return std::nullopt;
    }

    MHD_Result Serve(MHD_Connection* connection, const std::string& path) {
        const BoardContent::Files files = board_.Page();
        if (path == "/") {
            return SendFile(connection, files.page, "text/html; charset=utf-8");
        }
        if (path == "/board.js") {
            return SendFile(connection, files.script, "text/javascript; charset=utf-8");
        }
        if (path == "/board.css") {
            return SendFile(connection, files.style, "text/css; charset=utf-8");
        }
        if (path == "/state") {
            return Send(connection, MHD_HTTP_OK, board_.Take().json, "application/json");
        }
        if (path == "/metrics") {
            return Send(connection, MHD_HTTP_OK, board_.Metrics(), kMetricsType);
        }
        if (path == "/events") {
            return SendEvents(connection);
        }
        return SendText(connection, MHD_HTTP_NOT_FOUND, "no such page on the board\n", false);
    }

    bool HostAccepted(const std::string& host) const {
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

    static void Common(MHD_Response* response, const char* type) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
        MHD_add_response_header(response, "Content-Security-Policy",
                                "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    }

    static MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
        if (response == nullptr) {
            return MHD_NO;
        }
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return queued;
    }

    static MHD_Result Send(MHD_Connection* connection, unsigned status, std::string body,
                           const char* type, bool close = false, const char* allow = nullptr) {
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) {
            return MHD_NO;
        }
        Common(response, type);
        if (close) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        }
        if (allow != nullptr) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
        }
        return Queue(connection, status, response);
    }

    static MHD_Result SendText(MHD_Connection* connection, unsigned status, std::string text,
                               bool close, const char* allow = nullptr) {
        return Send(connection, status, std::move(text), "text/plain; charset=utf-8", close, allow);
    }

    static MHD_Result SendFile(MHD_Connection* connection, const char* body, const char* type) {
        MHD_Response* response = MHD_create_response_from_buffer(
            std::strlen(body), const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
        if (response == nullptr) {
            return MHD_NO;
        }
        Common(response, type);
        return Queue(connection, MHD_HTTP_OK, response);
    }

    MHD_Result SendEvents(MHD_Connection* connection) {
        auto stream = std::make_unique<Stream>();
        stream->daemon = this;
        stream->connection = connection;
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            stream->socket = info->connect_fd;
        }
        MHD_Response* response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, kStreamBlock, &Daemon::ReadStream, stream.get(), &Daemon::FreeStream);
        if (response == nullptr) {
            return MHD_NO;
        }
        {
            const std::lock_guard lock(mutex_);
            streams_.insert(stream.release());
        }
        Common(response, "text/event-stream");
        return Queue(connection, MHD_HTTP_OK, response);
    }

    // The library's thread asks a stream for more: the event it is sending, the next one, a
    // keep-alive, or nothing yet, and then the stream waits without its connection being
    // looked at until there is more.
    static ssize_t ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
        auto& stream = *static_cast<Stream*>(cls);
        Daemon& self = *stream.daemon;
        const std::lock_guard lock(self.mutex_);
        if (self.stopping_) {
            return MHD_CONTENT_READER_END_OF_STREAM;
        }
        if (stream.gone) {
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        if (!stream.text || stream.offset == stream.text->size()) {
            if (stream.event != self.eventNumber_) {
                stream.text = self.event_;
                stream.event = self.eventNumber_;
                stream.pulse = self.pulse_;
            } else if (stream.pulse != self.pulse_) {
                stream.text = self.keepAlive_;
                stream.pulse = self.pulse_;
            } else {
                stream.suspended = true;
                MHD_suspend_connection(stream.connection);
                return 0;
            }
            stream.offset = 0;
        }
        const std::size_t count = std::min(max, stream.text->size() - stream.offset);
        std::memcpy(buffer, stream.text->data() + stream.offset, count);
        stream.offset += count;
        return static_cast<ssize_t>(count);
    }

    static void FreeStream(void* cls) {
        auto* stream = static_cast<Stream*>(cls);
        {
            const std::lock_guard lock(stream->daemon->mutex_);
            stream->daemon->streams_.erase(stream);
        }
        delete stream;
    }

    void ResumeStreams() {
        for (Stream* stream : streams_) {
            if (stream->suspended) {
                stream->suspended = false;
                MHD_resume_connection(stream->connection);
            }
        }
    }

    // A suspended stream is not watched by the library, which would find a reader gone only
    // at its next event: looked at here, so that a page closed or loaded again gives its
    // connection back at once.
    void EndStreamsOfReadersGone() {
        const std::lock_guard lock(mutex_);
        std::vector<MHD_socket> sockets;
        std::vector<Stream*> watched;
        for (Stream* stream : streams_) {
            if (stream->suspended && stream->socket != MHD_INVALID_SOCKET) {
                sockets.push_back(stream->socket);
                watched.push_back(stream);
            }
        }
        const std::vector<bool> stirred = ReadersStirred(sockets);
        for (std::size_t i = 0; i < stirred.size(); ++i) {
            if (stirred[i]) {
                watched[i]->gone = true;
                watched[i]->suspended = false;
                MHD_resume_connection(watched[i]->connection);
            }
        }
    }

    // The state as an event, made once for every stream.
    void Publish() {
        const BoardContent::State view = board_.Take();
        auto text = std::make_shared<const std::string>("data: " + view.json + "\n\n");
        const std::lock_guard lock(mutex_);
        published_ = view.version;
        event_ = std::move(text);
        ++eventNumber_;
        ResumeStreams();
    }

    void Pulse() {
        const std::lock_guard lock(mutex_);
        ++pulse_;
        ResumeStreams();
    }

    static void Connection(void* cls, MHD_Connection* connection, void** context,
                           MHD_ConnectionNotificationCode code) {
        auto& self = *static_cast<Daemon*>(cls);
        const std::lock_guard lock(self.mutex_);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* peer = new Peer;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            peer->socket = info != nullptr ? info->connect_fd : MHD_INVALID_SOCKET;
            peer->since = SteadyClock::now();
            self.peers_.insert(peer);
            *context = peer;
        } else if (auto* peer = static_cast<Peer*>(*context)) {
            self.peers_.erase(peer);
            delete peer;
            *context = nullptr;
        }
    }

    static Peer* PeerOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Peer*>(info->socket_context) : nullptr;
    }

    void Answering(MHD_Connection* connection) {
        const std::lock_guard lock(mutex_);
        if (Peer* peer = PeerOf(connection)) {
            peer->answering = true;
        }
    }

    static void Completed(void* cls, MHD_Connection* connection, void**,
                          MHD_RequestTerminationCode) {
        auto& self = *static_cast<Daemon*>(cls);
        const std::lock_guard lock(self.mutex_);
        if (Peer* peer = PeerOf(connection)) {
            peer->answering = false;
            peer->since = SteadyClock::now();
        }
    }

    // A connection still without a whole request when its time is up is shut, which the
    // library sees as the client gone. The peer stays known until the library has closed its
    // socket, so the socket shut is always this connection's.
    void CutSlowRequests() {
        const auto deadline = SteadyClock::now() - std::chrono::seconds(limits_.requestSeconds);
        const std::lock_guard lock(mutex_);
        for (Peer* peer : peers_) {
            if (!peer->answering && !peer->cut && peer->since < deadline &&
                peer->socket != MHD_INVALID_SOCKET) {
                ShutSocket(peer->socket);
                peer->cut = true;
            }
        }
    }

    void Watch() {
        auto quietSince = SteadyClock::now();
        auto connectionsSeen = SteadyClock::now();
        const auto stopping = [this] {
            const std::lock_guard lock(mutex_);
            return stopping_;
        };
        while (!stopping()) {
            std::uint64_t published = 0;
            {
                const std::lock_guard lock(mutex_);
                published = published_;
            }
            if (board_.WaitForChange(published, kLookMs) != published) {
                std::unique_lock lock(mutex_);
                if (wake_.wait_for(lock, kGatherChanges, [this] { return stopping_; })) {
                    break;
                }
                lock.unlock();
                Publish();
                quietSince = SteadyClock::now();
            } else if (SteadyClock::now() - quietSince >= kKeepAlive) {
                Pulse();
                quietSince = SteadyClock::now();
            }
            if (SteadyClock::now() - connectionsSeen >= kLookAtConnections) {
                CutSlowRequests();
                EndStreamsOfReadersGone();
                connectionsSeen = SteadyClock::now();
            }
        }
    }

    const std::shared_ptr<const BoardContent> content_;
    const BoardContent& board_;
    BoardAddress address_;
    const BoardLimits limits_;
    MHD_Daemon* daemon_ = nullptr;
    std::thread watch_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint64_t published_ = 0;  // the board's version in the last event
    std::shared_ptr<const std::string> event_;
    std::uint64_t eventNumber_ = 0;
    const std::shared_ptr<const std::string> keepAlive_ =
        std::make_shared<const std::string>(kKeepAliveComment);
    std::uint64_t pulse_ = 0;
    std::set<Stream*> streams_;
    std::set<Peer*> peers_;
};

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

bool BoardAddress::IsEverywhere() const {
    return host == "0.0.0.0" || host == "::";
}

BoardServer::BoardServer(const StationBoard& board, const BoardAddress& address,
                         const BoardLimits& limits)
    : daemon_(std::make_unique<Daemon>(std::make_shared<StationContent>(board), address, limits)) {}

BoardServer::BoardServer(std::shared_ptr<const BoardContent> content, const BoardAddress& address,
                         const BoardLimits& limits)
    : daemon_(std::make_unique<Daemon>(std::move(content), address, limits)) {}

BoardServer::~BoardServer() = default;

int BoardServer::Port() const {
    return daemon_->Port();
}

std::string BoardServer::Url() const {
    return UrlOf(daemon_->Address().host, daemon_->Port());
}

std::vector<std::string> BoardServer::Banner() const {
    const BoardAddress& address = daemon_->Address();
    if (!address.IsEverywhere()) {
        return {"board: " + Url()};
    }
    std::vector<std::string> lines{
        "board: on every address of this machine, port " + std::to_string(address.port) +
        "; it answers whatever host name a request gives (the loopback-only Host check is for "
        "a board on the loopback)"};
    const std::vector<std::string> own = MachineAddresses(address.host == "::");
    for (const std::string& host : own) {
        lines.push_back("board: " + UrlOf(host, address.port));
    }
    if (own.empty()) {
        lines.push_back("board: this machine has no address up but the loopback: " +
                        UrlOf("127.0.0.1", address.port));
    }
    return lines;
}

}  // namespace quillmar::cli
