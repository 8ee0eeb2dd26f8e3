#include "LineBoard.h"

#include <algorithm>
#include <cstdio>

#include "BoardFiles.h"
#include "BoardMetrics.h"
#include "LineFiles.h"
#include "StationBoard.h"
#include "TallyText.h"
#include "TerminalText.h"
#include "record/DatabaseSession.h"
#include "record/LineListener.h"
#include "record/StationTable.h"

namespace quillmar::cli {
namespace {

constexpr const char* kGreen = "\x1b[1;32m";
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kYellow = "\x1b[1;33m";
constexpr const char* kPlain = "\x1b[0m";

std::string JsonText(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string NowUtc() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return UtcTimeText(now.count());
}

nlohmann::json Yield(int passedFirstTime, const UnitTally::Count& units) {
    const int all = units.passed + units.failed;
    return all > 0 ? nlohmann::json(static_cast<double>(passedFirstTime) / all)
                   : nlohmann::json(nullptr);
}

nlohmann::json RunJson(const UnitRecord& run) {
    return RecordJson(ViewOf(run));
}

const char* LinkName(LineBoard::Link link) {
    switch (link) {
        case LineBoard::Link::Connecting:
            return "connecting";
        case LineBoard::Link::Live:
            return "live";
        case LineBoard::Link::Polling:
            return "polling";
        case LineBoard::Link::Away:
            return "away";
    }
    return "connecting";
}

std::string Percent(const nlohmann::json& share) {
    if (share.is_null()) {
        return "-";
    }
    char text[16] = {};
    std::snprintf(text, sizeof text, "%.1f %%", share.get<double>() * 100);
    return text;
}

// "14:02:11" of "2025-03-07T14:02:11Z".
std::string Clock(const std::string& time) {
    return time.size() >= 19 ? time.substr(11, 8) : time;
}

std::string FailureText(const nlohmann::json& run, bool withStation) {
    std::string text = Clock(run.value("time", ""));
    if (withStation) {
        text += " " + TerminalText(run.value("station", ""));
    }
    const std::string slot = run.value("slot", "");
    if (!slot.empty()) {
        text += " " + TerminalText(slot);
    }
    const std::string serial = run.value("serial", "");
    text += " " + (serial.empty() ? std::string("-") : TerminalText(serial)) + " " +
            TerminalText(run.value("message", ""));
    return text;
}

}  // namespace

LineBoard::LineBoard(const LineRequest& request) : request_(request) {
    const std::lock_guard lock(mutex_);
    ChangedLocked();
}

void LineBoard::Update(LineState state) {
    const auto now = SteadyClock::now();
    const std::lock_guard lock(mutex_);
    for (const LineState::Station& station : state.stations) {
        if (station.known) {
            const auto said = now - std::chrono::duration_cast<SteadyClock::duration>(
                                        std::chrono::duration<double>(station.secondsSinceSeen));
            auto& seen = seen_[station.name];
            seen = std::max(seen, said);
        }
    }
    state_ = std::move(state);
    read_ = true;
    readAt_ = NowUtc();
    quiet_.clear();
    for (const LineState::Station& station : state_.stations) {
        if (QuietLocked(station, now)) {
            quiet_.insert(station.name);
        }
    }
    ChangedLocked();
}

void LineBoard::Beat(const std::string& station) {
    const auto now = SteadyClock::now();
    const std::lock_guard lock(mutex_);
    seen_[station] = now;
    if (quiet_.erase(station) > 0) {
        ChangedLocked();
    }
}

void LineBoard::SetLink(Link link, const std::string& reason) {
    const std::lock_guard lock(mutex_);
    if (link != link_ || reason != linkReason_) {
        link_ = link;
        linkReason_ = reason;
        ChangedLocked();
    }
}

LineBoard::Link LineBoard::CurrentLink() const {
    const std::lock_guard lock(mutex_);
    return link_;
}

bool LineBoard::QuietLocked(const LineState::Station& station, SteadyClock::time_point now) const {
    // While the database is away nobody is heard: that says nothing of the stations.
    if (!station.known || station.state == StateText(StationRow::State::Ended) ||
        link_ == Link::Away || link_ == Link::Connecting) {
        return false;
    }
    const auto seen = seen_.find(station.name);
    return seen == seen_.end() ||
           now - seen->second > std::chrono::seconds(request_.quietAfterSeconds);
}

void LineBoard::Tick() {
    const auto now = SteadyClock::now();
    const std::lock_guard lock(mutex_);
    std::set<std::string> quiet;
    for (const LineState::Station& station : state_.stations) {
        if (QuietLocked(station, now)) {
            quiet.insert(station.name);
        }
    }
    if (quiet != quiet_) {
        quiet_ = std::move(quiet);
        ChangedLocked();
    }
}

void LineBoard::ChangedLocked() {
    ++version_;
    json_ = JsonText(JsonLocked());
    changed_.notify_all();
}

nlohmann::json LineBoard::JsonLocked() const {
    const auto now = SteadyClock::now();
    nlohmann::json stations = nlohmann::json::array();
    for (const LineState::Station& station : state_.stations) {
        nlohmann::json slots = nlohmann::json::array();
        for (const LineState::Slot& slot : station.slots) {
            if (slot.name.empty()) {
                continue;  // units recorded before slots were kept
            }
            slots.push_back(
                {{"slot", slot.name},
                 {"units", CountJson(slot.units)},
                 {"firstPassYield", Yield(slot.passedFirstTime, slot.units)}});
        }
        const auto seen = seen_.find(station.name);
        const bool quiet = quiet_.contains(station.name);
        const std::string state = station.known ? station.state : std::string("unknown");
        stations.push_back(
            {{"station", station.name},
             {"known", station.known},
             {"state", state},
             {"quiet", quiet},
             {"shown", quiet ? std::string("quiet") : state},
             {"secondsSinceSeen",
              seen != seen_.end()
                  ? nlohmann::json(std::chrono::duration<double>(now - seen->second).count())
                  : nlohmann::json(nullptr)},
             {"host", station.host},
             {"toolVersion", station.toolVersion},
             {"startedAt", station.startedAt.empty() ? nlohmann::json(nullptr)
                                                     : nlohmann::json(station.startedAt)},
             {"image",
              {{"name", station.image},
               {"version", station.imageVersion},
               {"sha256", station.imageSha256},
               {"sha256Short", station.imageSha256.substr(0, StationBoard::kShortDigest)}}},
             {"units", CountJson(station.units)},
             {"unitsTotal", station.units.passed + station.units.failed},
             {"passedRuns", station.passedRuns},
             {"failedRuns", station.failedRuns},
             {"refusedRuns", station.refusedRuns},
             {"refused", station.units.refused},
             {"firstPassYield", Yield(station.passedFirstTime, station.units)},
             {"unitsPerHour", station.unitsLastHour},
             {"lastFailure",
              station.lastFailure ? RunJson(*station.lastFailure) : nlohmann::json(nullptr)},
             {"slots", slots}});
    }
    nlohmann::json failures = nlohmann::json::array();
    for (const UnitRecord& run : state_.lastFailures) {
        failures.push_back(RunJson(run));
    }
    nlohmann::json tally = TallyJson(state_.tally, TallyShape{true, true});
    tally.erase("failures");
    std::string linkText;
    switch (link_) {
        case Link::Connecting:
            linkText = "connecting to the database";
            break;
        case Link::Live:
            linkText = "live";
            break;
        case Link::Polling:
            linkText = "not listening to the database (" + linkReason_ + "): reading it every " +
                       std::to_string(LineWatch::kPollEvery.count()) + " s";
            break;
        case Link::Away:
            linkText =
                "the database does not answer (" + linkReason_ + "): " +
                (read_ ? "the line as it was at " + readAt_ : std::string("nothing read yet")) +
                ", trying again every " + std::to_string(LineWatch::kRetryEvery.count()) + " s";
            break;
    }
    return {{"since", request_.since ? nlohmann::json(UtcTimeText(*request_.since))
                                     : nlohmann::json(nullptr)},
            {"station", request_.station},
            {"link", {{"state", LinkName(link_)}, {"text", linkText}}},
            {"readAt", read_ ? nlohmann::json(readAt_) : nlohmann::json(nullptr)},
            {"quietAfterSeconds", request_.quietAfterSeconds},
            {"stations", stations},
            {"lastFailures", failures},
            {"tally", tally},
            {"version", version_}};
}

nlohmann::json LineBoard::Json() const {
    const std::lock_guard lock(mutex_);
    return JsonLocked();
}

BoardContent::Files LineBoard::Page() const {
    return {kLinePage, kLineScript, kLineStyle};
}

BoardContent::State LineBoard::Take() const {
    const std::lock_guard lock(mutex_);
    return {version_, json_};
}

std::uint64_t LineBoard::WaitForChange(std::uint64_t seen, std::uint64_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return version_ != seen; });
    return version_;
}

std::string LineBoard::Metrics() const {
    const nlohmann::json json = Json();
    std::string text;
    const auto family = [&text](const char* name, const char* type, const char* help) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    family("quillmar_line_units", "gauge",
           "units in the range by the result of their latest run, by station");
    for (const auto& station : json["stations"]) {
        const std::string label = MetricsLabel(station["station"].get<std::string>());
        for (const char* result : {"passed", "failed", "refused"}) {
            text += "quillmar_line_units{station=\"" + label + "\",result=\"" + result + "\"} " +
                    std::to_string(station["units"][result].get<int>()) + "\n";
        }
    }
    family("quillmar_line_runs", "gauge", "runs in the range by result, by station");
    for (const auto& station : json["stations"]) {
        const std::string label = MetricsLabel(station["station"].get<std::string>());
        text += "quillmar_line_runs{station=\"" + label + "\",result=\"passed\"} " +
                std::to_string(station["passedRuns"].get<int>()) + "\n";
        text += "quillmar_line_runs{station=\"" + label + "\",result=\"failed\"} " +
                std::to_string(station["failedRuns"].get<int>()) + "\n";
        text += "quillmar_line_runs{station=\"" + label + "\",result=\"refused\"} " +
                std::to_string(station["refusedRuns"].get<int>()) + "\n";
    }
    family("quillmar_line_units_last_hour", "gauge", "units that ended in the last hour");
    for (const auto& station : json["stations"]) {
        text += "quillmar_line_units_last_hour{station=\"" +
                MetricsLabel(station["station"].get<std::string>()) + "\"} " +
                std::to_string(station["unitsPerHour"].get<int>()) + "\n";
    }
    family("quillmar_line_station_quiet", "gauge",
           "1 when the station has not been heard from for the quiet period");
    for (const auto& station : json["stations"]) {
        text += "quillmar_line_station_quiet{station=\"" +
                MetricsLabel(station["station"].get<std::string>()) + "\"} " +
                (station["quiet"].get<bool>() ? "1" : "0") + "\n";
    }
    family("quillmar_line_station_state", "gauge", "1 for the state the station says it is in");
    for (const auto& station : json["stations"]) {
        text += "quillmar_line_station_state{station=\"" +
                MetricsLabel(station["station"].get<std::string>()) + "\",state=\"" +
                MetricsLabel(station["state"].get<std::string>()) + "\"} 1\n";
    }
    family("quillmar_line_database_live", "gauge",
           "1 while the board listens to the database, 0 while it polls it or it is away");
    text += std::string("quillmar_line_database_live ") +
            (json["link"]["state"] == "live" ? "1" : "0") + "\n";
    family("quillmar_line_reads_total", "counter", "reads of the record the board has made");
    text += "quillmar_line_reads_total " + std::to_string(Reads()) + "\n";
    return text;
}

std::vector<std::string> LineBoard::TableLines(int columns, bool colour) const {
    const nlohmann::json json = Json();
    const auto width = static_cast<std::size_t>(std::max(columns - 1, 40));
    std::vector<std::string> lines;
    const std::string link = json["link"]["state"];
    std::string head = "line: " + std::to_string(json["stations"].size()) +
                       (json["stations"].size() == 1 ? " station" : " stations");
    if (!json["since"].is_null()) {
        head += " since " + json["since"].get<std::string>();
    }
    head += "; " + TerminalText(json["link"]["text"].get<std::string>());
    lines.push_back(Fit(head, width));
    struct Row {
        std::string cells[9];
        const char* colour = nullptr;
    };
    std::vector<Row> rows;
    rows.push_back(
        {{"STATION", "STATE", "IMAGE", "UNITS", "PASSED", "FAILED", "REFUSED", "FPY", "UNITS/H"}});
    std::vector<std::string> lastFailure{""};
    for (const auto& station : json["stations"]) {
        Row row;
        row.cells[0] = TerminalText(station["station"].get<std::string>());
        row.cells[1] = TerminalText(station["shown"].get<std::string>());
        const std::string image = station["image"]["name"];
        row.cells[2] = image.empty()
                           ? "-"
                           : TerminalText(image) + " " +
                                 TerminalText(station["image"]["version"].get<std::string>());
        row.cells[3] = std::to_string(station["unitsTotal"].get<int>());
        row.cells[4] = std::to_string(station["units"]["passed"].get<int>());
        row.cells[5] = std::to_string(station["units"]["failed"].get<int>());
        row.cells[6] = std::to_string(station["refused"].get<int>());
        row.cells[7] = Percent(station["firstPassYield"]);
        row.cells[8] = std::to_string(station["unitsPerHour"].get<int>());
        const std::string& shown = row.cells[1];
        row.colour = shown == "running"                                   ? kGreen
                     : shown == "quiet" || shown == "stopped by failures" ? kRed
                     : shown == "paused"                                  ? kYellow
                                                                          : nullptr;
        rows.push_back(row);
        lastFailure.push_back(station["lastFailure"].is_null()
                                  ? std::string()
                                  : "  last failure " + FailureText(station["lastFailure"], false));
    }
    std::size_t widths[9] = {};
    for (const Row& row : rows) {
        for (int i = 0; i < 9; ++i) {
            widths[i] = std::max(widths[i], Width(row.cells[i]));
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        std::size_t stateAt = 0;
        for (int i = 0; i < 9; ++i) {
            if (i == 1) {
                stateAt = line.size();
            }
            line += Padded(rows[r].cells[i], widths[i]) + (i < 8 ? "  " : "");
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        line = Fit(line, width);
        if (colour && rows[r].colour != nullptr &&
            line.size() > stateAt + rows[r].cells[1].size()) {
            const std::size_t end = stateAt + rows[r].cells[1].size();
            line = line.substr(0, stateAt) + rows[r].colour + line.substr(stateAt, end - stateAt) +
                   kPlain + line.substr(end);
        }
        lines.push_back(line);
        if (!lastFailure[r].empty()) {
            lines.push_back(Fit(lastFailure[r], width));
        }
    }
    if (json["stations"].empty()) {
        lines.push_back("no station has recorded in the range yet");
    }
    const nlohmann::json& tally = json["tally"];
    lines.push_back(Fit("line: units " + std::to_string(tally["units"]["passed"].get<int>()) +
                            " passed, " + std::to_string(tally["units"]["failed"].get<int>()) +
                            " failed, " + std::to_string(tally["units"]["refused"].get<int>()) +
                            " refused; first-pass yield " + Percent(tally["firstPassYield"]),
                        width));
    if (!json["lastFailures"].empty()) {
        lines.push_back("last failures:");
        for (const auto& run : json["lastFailures"]) {
            std::string line = Fit("  " + FailureText(run, true), width);
            lines.push_back(colour ? kRed + line + kPlain : line);
        }
    }
    return lines;
}

LineWatch::LineWatch(const LineRequest& request, LineBoard& board)
    : request_(request), address_(request.uri), board_(board) {
    thread_ = std::thread([this] { Run(); });
}

LineWatch::~LineWatch() {
    stop_ = true;
    thread_.join();
}

void LineWatch::Run() {
    using Clock = std::chrono::steady_clock;
    LineListener listener(address_);
    std::unique_ptr<DatabaseSession> session;
    const TallyFilter filter{request_.since, request_.station};
    bool due = true;  // a read is due: at the start, after a batch of notices, on reconnecting
    auto listenAt = Clock::now();
    auto readAt = Clock::now();
    auto lastRead = Clock::now();
    std::string listenProblem;
    bool away = false;
    const auto read = [&]() {
        std::string reason;
        if (!session && DatabaseSession::Connect(address_, session, reason) !=
                            DatabaseSession::Reach::Connected) {
            session.reset();
            return reason;
        }
        LineState state;
        bool lost = false;
        board_.CountRead();
        if (auto failed = ReadLineState(*session, filter, state, lost)) {
            session.reset();
            return *failed;
        }
        board_.Update(std::move(state));
        return std::string();
    };
    while (!stop_) {
        const auto now = Clock::now();
        if (!listener.Listening() && now >= listenAt) {
            std::string reason;
            if (listener.Open(reason)) {
                due = true;  // what was committed while nobody listened
                listenProblem.clear();
            } else {
                listenProblem = reason;
                listenAt = now + kRetryEvery;
            }
        }
        if (!listener.Listening() && now - lastRead >= kPollEvery) {
            due = true;
        }
        if (due && now >= readAt) {
            const std::string failed = read();
            lastRead = Clock::now();
            if (failed.empty()) {
                due = false;
                away = false;
            } else {
                away = true;
                readAt = lastRead + kRetryEvery;
                board_.SetLink(LineBoard::Link::Away, failed);
            }
        }
        if (!away) {
            board_.SetLink(listener.Listening() ? LineBoard::Link::Live : LineBoard::Link::Polling,
                           listener.Listening() ? std::string() : listenProblem);
        }
        std::vector<std::string> notices;
        if (listener.Listening()) {
            std::string reason;
            if (!listener.Wait(std::chrono::milliseconds(250), notices, reason)) {
                listenProblem = reason;
                listenAt = Clock::now() + kRetryEvery;
                due = true;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Notices that come close together are one read.
        if (!notices.empty()) {
            const auto until = Clock::now() + kGather;
            bool change = false;
            std::string reason;
            for (;;) {
                for (const std::string& notice : notices) {
                    if (notice.starts_with(StationTable::kBeatPrefix)) {
                        board_.Beat(notice.substr(std::string(StationTable::kBeatPrefix).size()));
                    } else {
                        change = true;
                    }
                }
                notices.clear();
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                if (!change || left.count() <= 0 || !listener.Listening() ||
                    !listener.Wait(left, notices, reason)) {
                    break;
                }
            }
            due = due || change;
            if (!listener.Listening()) {
                listenProblem = reason.empty() ? std::string("the connection is gone") : reason;
                listenAt = Clock::now() + kRetryEvery;
            }
        }
        board_.Tick();
    }
}

}  // namespace quillmar::cli
