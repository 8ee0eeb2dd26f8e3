#include <nlohmann/json.hpp>

#include "RecordSinks.h"
#include "TerminalText.h"
#include "record/SpoolResend.h"

namespace quillmar::cli {

void ResendSpool(const CliContext& context, const std::string& spool) {
    Resent resent;
    if (auto failed = ResendSetAside(spool, resent)) {
        throw CommandFailure(*failed);
    }
    for (const std::string& kept : resent.kept) {
        PrintLine(context.Err(), "stays set aside: " + kept);
    }
    if (context.json) {
        context.PrintJson({{"resent", resent.units}, {"kept", resent.kept}});
    } else if (resent.units > 0) {
        PrintLine(context.Out(), "put " + std::to_string(resent.units) +
                                     (resent.units == 1 ? " unit" : " units") +
                                     " back in the spool " + spool +
                                     "; the next station started with it sends them");
    } else if (resent.kept.empty()) {
        PrintLine(context.Out(), "nothing is set aside beside the spool " + spool);
    }
    if (!resent.kept.empty()) {
        throw CommandFailure(std::to_string(resent.kept.size()) +
                             (resent.kept.size() == 1 ? " line stays" : " lines stay") +
                             " set aside; correct " + (resent.kept.size() == 1 ? "it" : "them") +
                             " and resend again");
    }
}

}  // namespace quillmar::cli
