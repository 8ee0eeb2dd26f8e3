#include "LineRun.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "BoardServer.h"
#include "Commands.h"
#include "Console.h"
#include "InterruptSignals.h"
#include "LineBoard.h"
#include "RecordSinks.h"
#include "TallyText.h"
#include "TerminalText.h"
#include "record/DatabaseAddress.h"
#include "record/DatabaseSession.h"
#include "record/LineState.h"

namespace quillmar::cli {
namespace {

CommandFailure Failure(const DatabaseAddress& address, const std::string& reason) {
    return CommandFailure(address.Invalid().empty()
                              ? "cannot read the line in the " + address.Server() + ": " + reason
                              : "cannot read the line: the connection URI cannot be read (" +
                                    reason + ")");
}

void PrintOnce(const CliContext& context, const LineRequest& request) {
    const DatabaseAddress address(request.uri);
    std::unique_ptr<DatabaseSession> session;
    std::string reason;
    if (DatabaseSession::Connect(address, session, reason) != DatabaseSession::Reach::Connected) {
        throw Failure(address, reason);
    }
    LineState state;
    bool lost = false;
    if (auto failed = ReadLineState(*session, {request.since, request.station}, state, lost)) {
        throw Failure(address, *failed);
    }
    if (!state.hasUnits && state.stations.empty()) {
        throw Failure(address, "it has no table quillmar_units (no station has recorded in it)");
    }
    if (!request.station.empty() && state.stations.empty()) {
        const auto held = session->Run(
            "SELECT station FROM quillmar_units UNION SELECT station FROM quillmar_stations");
        std::set<std::string> names;
        for (const auto& row : held.rows) {
            names.insert(row.at(0));
        }
        if (!names.contains(request.station)) {
            throw CommandFailure(NoSuchStationText(request.station, names));
        }
    }
    LineBoard board(request);
    board.SetLink(LineBoard::Link::Live);
    board.Update(std::move(state));
    nlohmann::json json = board.Json();
    json.erase("version");
    context.Out() << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// The table on standard output until Ctrl+C: redrawn in place on a terminal, printed anew at
// each change where it is piped.
void DrawUntilStopped(const CliContext& context, const LineBoard& board, bool table) {
    const bool inPlace = table && StdoutTakesEscapes();
    std::size_t drawn = 0;
    std::uint64_t shown = 0;
    auto drawnAt = std::chrono::steady_clock::now();
    while (InterruptSignals::Received() == 0) {
        const std::uint64_t version = board.WaitForChange(shown, 200);
        const auto now = std::chrono::steady_clock::now();
        if (!table || (version == shown && (!inPlace || now - drawnAt < std::chrono::seconds(1)))) {
            continue;
        }
        shown = version;
        drawnAt = now;
        const std::vector<std::string> lines =
            board.TableLines(inPlace ? StderrColumns() : 200, inPlace);
        std::string text;
        if (inPlace) {
            if (drawn > 0) {
                text += "\x1b[" + std::to_string(drawn) + "F";
            }
            for (const std::string& line : lines) {
                text += "\x1b[2K" + line + "\n";
            }
            if (lines.size() < drawn) {
                text += "\x1b[J";
            }
            drawn = lines.size();
        } else {
            for (const std::string& line : lines) {
                text += line + "\n";
            }
            text += "\n";
        }
        context.Out() << text << std::flush;
    }
}

}  // namespace

std::string BoardAddressCheck(const std::string& text) {
    std::string error;
    BoardAddress::Parse(text, error);
    return error;
}

void RunLine(const CliContext& context, const LineRequest& request) {
    if (!IsDatabaseTarget(request.uri)) {
        throw CommandFailure(
            "line reads the database the stations share: give its "
            "postgresql:// URI (a record file has one station: use report)");
    }
    if (request.json) {
        PrintOnce(context, request);
        return;
    }
    InterruptSignals signals;
    auto board = std::make_shared<LineBoard>(request);
    std::unique_ptr<BoardServer> server;
    if (!request.board.empty()) {
        std::string error;
        server = std::make_unique<BoardServer>(board, BoardAddress::Parse(request.board, error));
        for (const std::string& line : server->Banner()) {
            PrintLine(context.Err(), line);
        }
    }
    LineWatch watch(request, *board);
    DrawUntilStopped(context, *board, !server);
}

}  // namespace quillmar::cli
