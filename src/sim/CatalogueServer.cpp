/*
 * Answers GET requests on the loopback interface from the files of one folder, on a thread that
 * runs for the object's whole life. A catch-all handler hands requests to State::Serve, which logs
 * them and then chooses between a redirect, an endless stream, a slow drip, a half-sent file and a
 * plain answer. The public setters fill the tables behind that choice from the caller's thread, so
 * one mutex guards the tables and the log. Answers that stream run on after Serve has returned and
 * watch an atomic flag that the destructor raises before it stops the server.
 */
#include "sim/CatalogueServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace quillmar::sim {
namespace {

// The file a request path names inside the folder; empty for anything that would leave it.
std::filesystem::path FileFor(const std::filesystem::path& folder, std::string_view path) {
    // Dropping the root matters because joining a folder with an absolute path would discard the
    // folder: "/UploadFiles/a.bin" becomes "UploadFiles/a.bin" first.
    const std::filesystem::path relative = std::filesystem::path(path).relative_path();
    if (relative.empty()) {
        return {};
    }
    for (const auto& component : relative) {
        if (component == "..") {
            return {};
        }
    }
    return folder / relative;
}

// Table keys must look like request paths, which begin with a slash: "a.bin" and "/a.bin" both
// become "/a.bin".
std::string AbsolutePath(std::string path) {
    return path.starts_with('/') ? path : "/" + path;
}

std::string ContentType(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".inf" || extension == ".txt" ? "text/plain" : "application/octet-stream";
}

}  // namespace

// Lives on the heap behind state_, because the handler and the streaming callbacks keep its raw
// address. The destructor joins the thread before this goes away.
struct CatalogueServer::State {
    // Chunks of 64 KiB of one repeated byte for as long as the client reads them.
    void ServeEndlessly(httplib::Response& response) {
        // The library calls the provider again after each true, so returning false once stopping
        // is set ends a stream that has no other end of its own.
        response.set_chunked_content_provider(
            "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'x');
                return !stopping && sink.write(chunk.data(), chunk.size());
            });
    }

    std::filesystem::path folder;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Atomic because the streaming callbacks read it without taking the mutex.
    std::atomic<bool> stopping{false};

    // Guards the four path tables and the request log below.
    mutable std::mutex mutex;
    std::set<std::string> cutPaths;
    std::set<std::string> endlessPaths;
    std::map<std::string, std::chrono::milliseconds> dripPaths;
    std::map<std::string, std::string> redirects;
    std::vector<Request> requests;

    // When a path is in several tables, a redirect wins over an endless answer, that over a drip,
    // and a drip over a cut. The first two are decided before the disk is looked at, so their
    // paths need no file.
    void Serve(const httplib::Request& request, httplib::Response& response) {
        bool cut = false;
        std::optional<std::chrono::milliseconds> drip;
        {
            // Held for the log and the lookups only; `cut` and `drip` carry the result out, so
            // reading a file does not block the setters. Logging comes first, which puts
            // redirected and missing paths in the log as well.
            const std::lock_guard lock(mutex);
            const std::string cacheControl = request.get_header_value("Cache-Control");
            requests.push_back(
                Request{request.path, cacheControl.find("no-cache") != std::string::npos});
            if (const auto found = redirects.find(request.path); found != redirects.end()) {
                response.set_redirect(found->second);
                return;
            }
            cut = cutPaths.contains(request.path);
            if (const auto found = dripPaths.find(request.path); found != dripPaths.end()) {
                drip = found->second;
            }
            if (endlessPaths.contains(request.path)) {
                ServeEndlessly(response);
                return;
            }
        }
        const std::filesystem::path file = FileFor(folder, request.path);
        std::error_code error;
        // The overload with an error code reports a missing file as false instead of throwing, so
        // it ends as a 404, as a directory does.
        if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
            response.status = 404;
            return;
        }
        std::ifstream stream(file, std::ios::binary);
        // Shared so that the provider lambdas can own the bytes: they run after Serve has
        // returned, when a local string would be gone.
        auto content = std::make_shared<std::string>(std::istreambuf_iterator<char>(stream),
                                                     std::istreambuf_iterator<char>());
        if (drip) {
            response.set_content_provider(
                content->size(), ContentType(file).c_str(),
                [this, content, interval = *drip](std::size_t offset, std::size_t,
                                                  httplib::DataSink& sink) {
                    // One byte per call: 100 bytes at 20 ms take at least 2 seconds. The flag is
                    // read after the sleep, so shutting down may wait for one interval.
                    std::this_thread::sleep_for(interval);
                    return !stopping && sink.write(content->data() + offset, 1);
                });
            return;
        }
        if (!cut) {
            response.set_content(*content, ContentType(file).c_str());
            return;
        }
        response.set_content_provider(
            content->size(), ContentType(file).c_str(),
            [content](std::size_t, std::size_t, httplib::DataSink& sink) {
                // Integer division rounds down: of 5 announced bytes 2 are sent, and of a single
                // byte none.
                sink.write(content->data(), content->size() / 2);
                return false;  // closes the connection with the rest unsent
            });
    }
};

CatalogueServer::CatalogueServer(std::filesystem::path folder) : state_(std::make_unique<State>()) {
    state_->folder = std::move(folder);
    // Every answer closes its connection: a client that keeps an idle one open (the Windows
    // download service does) would hold the server's stop until the idle time-out.
    state_->server.set_keep_alive_max_count(1);
    state_->server.Get(
        ".*", [state = state_.get()](const httplib::Request& request, httplib::Response& response) {
            state->Serve(request, response);
        });
    state_->port = state_->server.bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts: the destructor does not run for an object that failed to
    // construct, and destroying a joinable std::thread would end the program.
    if (state_->port <= 0) {
        throw std::runtime_error("catalogue server: cannot listen on 127.0.0.1");
    }
    state_->thread = std::thread([state = state_.get()] { state->server.listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so the destructor must not race it.
    while (!state_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CatalogueServer::~CatalogueServer() {
    // Raised before the join, since an endless or dripping answer would otherwise keep its worker
    // busy and the listening thread waiting for it.
    state_->stopping = true;
    state_->server.stop();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

int CatalogueServer::Port() const {
    return state_->port;
}

std::string CatalogueServer::Url(std::string_view path) const {
    // Strips all leading slashes so that exactly one follows the port; an empty path gives the
    // root address.
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/" + std::string(path);
}

void CatalogueServer::CutHalfway(std::string path) {
    const std::lock_guard lock(state_->mutex);
    state_->cutPaths.insert(AbsolutePath(std::move(path)));
}

void CatalogueServer::Drip(std::string path, std::chrono::milliseconds interval) {
    const std::lock_guard lock(state_->mutex);
    // A second call for the same path replaces its interval.
    state_->dripPaths[AbsolutePath(std::move(path))] = interval;
}

void CatalogueServer::ServeEndlessly(std::string path) {
    const std::lock_guard lock(state_->mutex);
    state_->endlessPaths.insert(AbsolutePath(std::move(path)));
}

void CatalogueServer::Redirect(std::string path, std::string location) {
    const std::lock_guard lock(state_->mutex);
    state_->redirects[AbsolutePath(std::move(path))] = std::move(location);
}

std::vector<CatalogueServer::Request> CatalogueServer::Requests() const {
    // Copies the log under the lock, so the caller can read its copy while the server goes on
    // adding requests.
    const std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace quillmar::sim
