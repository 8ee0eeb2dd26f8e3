#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::sim {

// A web server on 127.0.0.1 at a port the system chooses, serving the files of one folder:
// the release catalogue, release notes and images, for tests and for --simulate. It runs on
// a thread of its own from construction to destruction.
class CatalogueServer {
public:
    struct Request {
        std::string path;
        bool noCache = false;  // the client asked caches to fetch afresh
    };

    // Throws std::runtime_error when no port can be opened.
    explicit CatalogueServer(std::filesystem::path folder);
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:<port>/<path>"
    std::string Url(std::string_view path) const;

    // From now on, a request for `path` gets the full length announced but only its first half
    // sent before the connection is closed.
    void CutHalfway(std::string path);
    // From now on, a request for `path` gets its file one byte every `interval`, its full
    // length announced: a server too slow to be waited for.
    void Drip(std::string path, std::chrono::milliseconds interval);
    // From now on, a request for `path` gets an answer without a length that never ends.
    void ServeEndlessly(std::string path);
    // From now on, a request for `path` is redirected to `location`.
    void Redirect(std::string path, std::string location);
    // Every request served so far, in order.
    std::vector<Request> Requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmar::sim
