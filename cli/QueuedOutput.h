#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace quillmar::cli {

// Text for a stream, written there by a thread of its own, in the order it came: whoever writes
// never waits for the stream, so a terminal that is slow or stopped (Ctrl+S) or a pipe nobody
// reads holds up no exchange with a device.
class QueuedOutput {
public:
    explicit QueuedOutput(std::ostream& out);
    // Writes what is still queued, then ends.
    ~QueuedOutput();
    QueuedOutput(const QueuedOutput&) = delete;
    QueuedOutput& operator=(const QueuedOutput&) = delete;

    void Write(std::string text);
    // Returns once everything written so far has reached the stream.
    void Flush();

private:
    void Run();

    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::string pending_;
    std::uint64_t queued_ = 0;  // writes ever queued
    std::uint64_t done_ = 0;    // of them, on the stream
    bool ending_ = false;
    std::thread writer_;
};

}  // namespace quillmar::cli
