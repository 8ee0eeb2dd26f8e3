#pragma once

#include <CLI/CLI.hpp>

#include "CliContext.h"

namespace quillmar::cli {

// Each sub-command registers itself on the application and runs through its callback.
// A callback reports failure by throwing CommandFailure.
void AddInfoCommand(CLI::App& app, CliContext& context);
void AddPackCommand(CLI::App& app, CliContext& context);
// list [--all]
void AddListCommand(CLI::App& app, CliContext& context);
// catalogue, download, check-update
void AddCatalogueCommands(CLI::App& app, CliContext& context);
// flash IMAGE [--port PORT] [--no-wait] [--timeout SECONDS]
void AddFlashCommand(CLI::App& app, CliContext& context);
// station IMAGE [--record FILE] [--parallel N] [--once]
void AddStationCommand(CLI::App& app, CliContext& context);
// report FILE [--since DATE] [--station NAME] [--serial SN] [--by-hour [--local]]
void AddReportCommand(CLI::App& app, CliContext& context);
// line URI [--board [ADDR:]PORT] [--since DATE] [--station NAME] [--quiet-after SECONDS]
void AddLineCommand(CLI::App& app, CliContext& context);
// record resend SPOOL
void AddRecordCommand(CLI::App& app, CliContext& context);
// settings [path]
void AddSettingsCommand(CLI::App& app, CliContext& context);

}  // namespace quillmar::cli
