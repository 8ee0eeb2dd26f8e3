#include "upgrade/RunOutcome.h"

namespace quillmar {

std::string_view PhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::Preparing:
            return "preparing";
        case RunPhase::Connecting:
            return "connecting";
        case RunPhase::TypeCheck:
            return "type check";
        case RunPhase::Start:
            return "start";
        case RunPhase::Data:
            return "data";
        case RunPhase::Restart:
            return "restart";
        case RunPhase::Completion:
            return "completion";
    }
    return "preparing";
}

}  // namespace quillmar
