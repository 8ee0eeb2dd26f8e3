#include "RecordSinks.h"

namespace quillmar::cli {

std::string DatabaseTargetKind(const std::string& target) {
    const std::size_t scheme = target.find("://");
    return scheme != std::string::npos ? target.substr(0, scheme) + "://…"
                                       : std::string("a connection string");
}

std::vector<std::string> RecordNotes::Take() {
    std::vector<std::string> lines = sink_.TakeNotes();
    const int waiting = sink_.Waiting();
    const auto now = std::chrono::steady_clock::now();
    if (!looked_) {
        // What waits at the start the sink has said; that it is all sent follows.
        looked_ = true;
        said_ = waiting;
        saidAt_ = now;
    }
    if (waiting == 0) {
        waitingSince_.reset();
        if (said_ > 0) {
            lines.push_back("record: every unit is in the database");
        }
        said_ = 0;
    } else {
        if (!waitingSince_) {
            waitingSince_ = now;
        }
        if (now - *waitingSince_ >= kQuietFor &&
            (said_ == 0 || waiting > seen_ ||
             (waiting < said_ && now - saidAt_ >= kDrainingEvery))) {
            saidAt_ = now;
            lines.push_back("record: " + std::to_string(waiting) +
                            (waiting == 1 ? " unit" : " units") + " waiting for the database");
            said_ = waiting;
        }
    }
    seen_ = waiting;
    return lines;
}

}  // namespace quillmar::cli
