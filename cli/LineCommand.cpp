#include <memory>

#include "Commands.h"
#include "LineRequest.h"
#include "LineRun.h"
#include "ReportRequest.h"

namespace quillmar::cli {
namespace {

struct LineOptions {
    std::string since;
    LineRequest request;
};

}  // namespace

void AddLineCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand(
        "line", "the whole line's stations, live, from the database they record in");
    auto options = std::make_shared<LineOptions>();
    command
        ->add_option("URI", options->request.uri,
                     "the postgresql:// URI of the database the stations record in (station "
                     "--record)")
        ->required();
    command->add_option("--station", options->request.station,
                        "show only this station (station --station-name)");
    command
        ->add_option("--since", options->since,
                     "count only units that ended at or after this UTC date (YYYY-MM-DD) or "
                     "time (YYYY-MM-DDTHH:MM[:SS]); default: the start of today, local time")
        ->check(CLI::Validator(SinceCheck, "DATE", "date"));
    command
        ->add_option("--board", options->request.board,
                     "serve a read-only board of the line for a browser on [ADDR:]PORT (ADDR "
                     "127.0.0.1 unless given; 0.0.0.0 for every address)")
        ->check(CLI::Validator(BoardAddressCheck, "[ADDR:]PORT", "board address"));
    command
        ->add_option("--quiet-after", options->request.quietAfterSeconds,
                     "show a station as quiet when it has not been heard from for this many "
                     "seconds")
        ->check(CLI::Range(1, 86400))
        ->default_val(30);
    command->callback([&context, options] {
        LineRequest request = options->request;
        request.since = options->since.empty() ? StartOfToday() : SinceTime(options->since);
        request.json = context.json;
        RunLine(context, request);
    });
}

}  // namespace quillmar::cli
