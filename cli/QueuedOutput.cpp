#include "QueuedOutput.h"

namespace quillmar::cli {

QueuedOutput::QueuedOutput(std::ostream& out) : out_(out), writer_([this] { Run(); }) {}

QueuedOutput::~QueuedOutput() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void QueuedOutput::Write(std::string text) {
    const std::lock_guard lock(mutex_);
    pending_ += text;
    ++queued_;
    wake_.notify_all();
}

void QueuedOutput::Flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t queued = queued_;
    written_.wait(lock, [this, queued] { return done_ >= queued; });
}

void QueuedOutput::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !pending_.empty(); });
        const std::string text = std::move(pending_);
        pending_.clear();
        const std::uint64_t queued = queued_;
        const bool ending = ending_;
        lock.unlock();
        out_ << text << std::flush;
        lock.lock();
        done_ = queued;
        written_.notify_all();
        if (ending && pending_.empty()) {
            return;
        }
    }
}

}  // namespace quillmar::cli
