#include "RecordSinks.h"

namespace quillmar::cli {

bool IsDatabaseTarget(const std::string& target) {
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::vector<std::string> RecordNotes::Take() {
    std::vector<std::string> lines = sink_.TakeNotes();
    const int waiting = sink_.Waiting();
    if (waiting != waiting_) {
        lines.push_back(waiting > 0
                            ? "record: " + std::to_string(waiting) +
                                  (waiting == 1 ? " unit" : " units") + " waiting for the database"
                            : std::string("record: every unit is in the database"));
        waiting_ = waiting;
    }
    return lines;
}

}  // namespace quillmar::cli
