#pragma once

#include <optional>

namespace quillmar::cli {

// Where a transfer's progress gets a line of its own where no bar can be redrawn (a log file,
// a script's pipe): at 0 %, 10 % and each further tenth, once each, so the log shows how far a
// run came without a line per block.
class ProgressTenths {
public:
    // The percentage to say when `percent` reached a tenth not said yet; nullopt otherwise.
    std::optional<int> Reached(int percent) {
        if (percent / 10 <= said_) {
            return std::nullopt;
        }
        said_ = percent / 10;
        return said_ * 10;
    }

private:
    int said_ = -1;
};

}  // namespace quillmar::cli
