#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "record/DatabaseAddress.h"

struct pg_conn;

namespace quillmar {

// A connection of its own that listens on the line's channel (StationTable::kChannel), so that
// a board of the line learns of each change as it is committed instead of asking. Any
// connection that runs queries is another: a notice never waits behind one.
class LineListener {
public:
    explicit LineListener(const DatabaseAddress& address) : address_(address) {}
    ~LineListener();
    LineListener(const LineListener&) = delete;
    LineListener& operator=(const LineListener&) = delete;

    // Connects and listens; false with the library's words (scrubbed) in `reason`.
    bool Open(std::string& reason);
    bool Listening() const { return connection_ != nullptr; }
    // Waits up to `timeout` for notices and hands their payloads over, in the order they were
    // committed: none when the time passed. False when the connection is gone (it is closed,
    // and Open may be tried again), with the reason.
    bool Wait(std::chrono::milliseconds timeout, std::vector<std::string>& payloads,
              std::string& reason);
    void Close();

private:
    void Collect(std::vector<std::string>& payloads);

    const DatabaseAddress& address_;
    pg_conn* connection_ = nullptr;
};

}  // namespace quillmar
