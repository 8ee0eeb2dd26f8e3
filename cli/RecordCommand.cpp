#include <memory>
#include <string>

#include "Commands.h"
#include "RecordSinks.h"

namespace quillmar::cli {

void AddRecordCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand(
        "record", "the spool of a station that records in a database: what it set aside");
    command->require_subcommand(1);
    auto* resend = command->add_subcommand(
        "resend",
        "put the units set aside beside SPOOL (refused by the database, or lines that were no "
        "unit, once corrected) back in it, for the next station started with it to send");
    auto spool = std::make_shared<std::string>();
    resend
        ->add_option("SPOOL", *spool,
                     "the station's spool (station --spool; by default "
                     "$XDG_STATE_HOME/quillmar/spool/NAME.jsonl)")
        ->required();
    resend->callback([&context, spool] { ResendSpool(context, *spool); });
}

}  // namespace quillmar::cli
