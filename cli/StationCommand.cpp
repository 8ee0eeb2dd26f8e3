#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "device/DeviceText.h"
#include "device/UnopenedDevices.h"
#include "platform/AccessHint.h"
#include "BoardServer.h"
#include "CliPlatform.h"
#include "Commands.h"
#include "Console.h"
#include "ImageLoadFailure.h"
#include "InterruptSignals.h"
#include "ProgressTenths.h"
#include "RecordSinks.h"
#include "StationBoard.h"
#include "TallyText.h"
#include "TerminalBoard.h"
#include "TerminalText.h"
#include "app/TextEncoding.h"
#include "image/FirmwareImage.h"
#include "image/ImageLoader.h"
#include "platform/HostName.h"
#include "platform/ReadRegularFile.h"
#include "platform/Sha256.h"
#include "production/RecordValues.h"
#include "production/ResultTones.h"
#include "production/Station.h"
#include "production/StationJob.h"
#include "production/StationRecord.h"
#include "production/StationSlots.h"
#include "production/StationUnitRunner.h"
#include "production/UnitTally.h"
#include "upgrade/ImageForDevice.h"
#include "upgrade/ProtocolSettings.h"
#include "upgrade/RestartWatch.h"
#include "upgrade/RunOutcome.h"

namespace quillmar::cli {
namespace {

// How long units still on their way to a shared record may take once the station has ended.
constexpr std::chrono::milliseconds kRecordCloseMs{10000};
// How often the alarm sounds again while failed units keep the station paused.
constexpr std::uint64_t kPausedAlarmEveryMs = 10000;
// How long the station's last word to the line may take once it has ended.
constexpr std::chrono::milliseconds kPresenceCloseMs{2000};

struct StationCommandOptions {
    std::string image;
    std::string record;
    std::string stationName;
    std::string spool;
    std::string board;          // [ADDR:]PORT of the browser board; empty for none
    std::string slots;          // the fixture's slots file; empty for slots named by their location
    std::string only;           // a product text or pattern the devices written must have
    std::string expectSha256;   // the SHA-256 the image must have; empty for any
    int stopAfterFailures = 0;  // failed units in a row that pause the station; 0: never
    int parallel = 1;
    bool once = false;
};

// The image a station writes, read and checked once: every unit gets these bytes.
struct StationImage {
    // The file as read, not decoded: these bytes go to the unit runner and are what sha256 is
    // taken over. The decoded image beside them supplies the version and type texts and the
    // pass-through byte.
    std::shared_ptr<const std::vector<std::uint8_t>> file;
    FirmwareImage image;
    ImageForm form = ImageForm::WholeFileTripleDes;
    std::string name;
    std::string sha256;
    std::string version;
    std::string type;
};

StationImage LoadStationImage(const std::string& path, const Settings& settings) {
    FileRead read = ReadRegularFile(path, FirmwareImage::kCapacity);
    LoadResult result;
    switch (read.outcome) {
        case FileRead::Outcome::Failed:
            result.systemError = read.reason;
            throw CommandFailure(ImageLoadFailure(path, result, settings));
        case FileRead::Outcome::TooBig:
            result.outcome = LoadOutcome::TooBig;
            throw CommandFailure(ImageLoadFailure(path, result, settings));
        case FileRead::Outcome::Read:
            break;
    }
    StationImage station;
    station.file = std::make_shared<const std::vector<std::uint8_t>>(read.bytes);
    result = DecodeImage(read.bytes, settings.keys, station.image);
    if (result.outcome != LoadOutcome::Good) {
        throw CommandFailure(ImageLoadFailure(path, result, settings));
    }
    station.form = result.form;
    station.name = TextToUtf8(std::filesystem::path(path).filename().string());
    station.sha256 = Sha256Hex(*station.file);
    station.version = AnsiToUtf8(station.image.VersionText());
    station.type = AnsiToUtf8(station.image.TypeText());
    return station;
}

// Two SHA-256s in hex, whatever case either is written in.
bool SameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string DeviceLine(const DeviceEntry& device) {
    return TextToUtf8(DeviceText(device));
}

// What the operator sees. Units end on the station's thread, their record already kept; their
// progress comes from theirs. Neither ever waits for the screen: what is to be shown is queued,
// and a thread of the console's own writes it, so a terminal that is slow or stopped (Ctrl+S)
// holds up no exchange with a device. On a terminal that takes escape sequences the board stays
// at the bottom, redrawn in place every second and at every change; lines that scroll are
// written above it. Otherwise each step is a line of its own.
class StationConsole : public StationEvents {
public:
    StationConsole(const CliContext& context, const StationImage& image, Tone& tone,
                   StationBoard& board, std::optional<TerminalBoard> terminal,
                   const StationSlots& slots)
        : context_(context),
          image_(image),
          slots_(slots),
          tones_(tone),
          json_(context.json),
          board_(board),
          terminal_(std::move(terminal)) {
        redraw_ = terminal_.has_value();
        writer_ = std::thread([this] { Write(); });
    }
    ~StationConsole() override {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        writer_.join();
    }
    StationConsole(const StationConsole&) = delete;
    StationConsole& operator=(const StationConsole&) = delete;

    void UnitStarted(const DeviceEntry& device, const UnitControl& control) override {
        board_.Started(device);
        Say("writing " + image_.name + " " + image_.version + " to " + DeviceLine(device) +
            (control.hidRefind == HidRefind::Socket ? " at socket " + device.location : ""));
        const std::lock_guard lock(mutex_);
        tenths_[device.portText] = ProgressTenths();
    }

    void LeftAlone(const DeviceEntry& device, const std::string&) override {
        board_.NotForJob(device);
        if (terminal_) {
            Redraw();
        }
    }

    void UnitConnecting(const DeviceEntry& device, int attempt, int attempts) override {
        board_.Connecting(device, attempt, attempts);
        if (terminal_) {
            Redraw();
            return;
        }
        Say("connecting to " + DeviceLine(device) + ", attempt " + std::to_string(attempt) + "/" +
            std::to_string(attempts) + " (power the ESC now)");
    }

    void UnitProgress(const DeviceEntry& device, int percent) override {
        board_.Progress(device, percent);
        if (terminal_) {
            Redraw();
            return;
        }
        const std::lock_guard lock(mutex_);
        if (const std::optional<int> tenth = tenths_[device.portText].Reached(percent)) {
            SayLocked(TextToUtf8(device.portText) + " " +
                      (device.serialText.empty() ? std::string("-")
                                                 : TextToUtf8(device.serialText)) +
                      " " + std::to_string(*tenth) + "%");
        }
    }

    void UnitAwaitingReturn(const DeviceEntry& device) override {
        board_.AwaitingReturn(device);
        if (terminal_) {
            Redraw();
            return;
        }
        Say(DeviceLine(device) + " is written; waiting for it to restart and come back");
    }

    void UnitEnded(const DeviceEntry& device, const UnitOutcome& outcome,
                   const UnitRecord* record) override {
        if (!outcome.started || record == nullptr) {
            Say(DeviceLine(device) +
                " is no longer listed as it was; nothing was sent, the station looks again");
            return;
        }
        const UnitRecord& unit = *record;
        const std::lock_guard lock(mutex_);
        tenths_.erase(device.portText);
        cut_ = cut_ || outcome.cut;
        tally_.Add(unit);
        board_.Ended(unit);
        // A device the user may not open: the way out, once, above the unit's line.
        if (!unit.passed && !hintGiven_ && IsPermissionError(unit.detail)) {
            hintGiven_ = true;
            SayLocked(PermissionHint(), LineBreaks::Keep);
        }
        if (json_) {
            Queue(Shown::Stream::Out, RecordLine(unit) + '\n');
        } else {
            Queue(Shown::Stream::Out, UnitLine(unit), LineBreaks::Escape);
        }
        if (unit.passed) {
            tones_.Passed();
        } else {
            tones_.Failed();
        }
    }

    void Note(const std::string& text) override {
        board_.Note(text);
        Say(text);
    }

    // The board is marked even when nothing runs; the line is printed only when there is a run to
    // wait for.
    void Stopping(int running) override {
        board_.Stopping();
        if (running > 0) {
            Say("stopping: waiting for " + std::to_string(running) +
                (running == 1 ? " run" : " runs") +
                " in progress to end (Ctrl+C again stops waiting for written devices to come "
                "back)");
        }
    }

    void Paused(const PauseCause& cause) override {
        std::string why;
        if (cause.kind == PauseCause::Kind::Failures) {
            why = std::to_string(cause.failures) +
                  (cause.failures == 1 ? " failed unit in a row " : " failed units in a row ") +
                  (cause.onSocket ? "on slot " + TextToUtf8(slots_.NameOf(cause.device))
                                  : std::string("on the station"));
        } else {
            why = "asked for";
        }
        {
            const std::lock_guard lock(mutex_);
            pausedByFailures_ = cause.kind == PauseCause::Kind::Failures;
            lastAlarmMs_.reset();
        }
        board_.Paused(why, cause.kind == PauseCause::Kind::Failures);
        if (presence_ != nullptr) {
            presence_->Set(cause.kind == PauseCause::Kind::Failures ? StationMode::StoppedByFailures
                                                                    : StationMode::Paused);
        }
        Say("paused: " + why + "; the runs in progress end, new devices wait until the station " +
            "is resumed (" + resumeHint_ + ")");
    }

    void Resumed() override {
        {
            const std::lock_guard lock(mutex_);
            pausedByFailures_ = false;
        }
        board_.Resumed();
        if (presence_ != nullptr) {
            presence_->Set(StationMode::Running);
        }
        Say("resumed");
    }

    // Where the station says to the line that it pauses and goes on.
    void SetPresence(StationPresence* presence) { presence_ = presence; }

    // How the operator resumes a paused station, for the line that says it paused.
    void SetResumeHint(std::string hint) { resumeHint_ = std::move(hint); }

    // While failed units keep the station paused, the alarm sounds again now and then until
    // someone resumes it.
    void AlarmWhilePaused(std::uint64_t nowMs) {
        {
            const std::lock_guard lock(mutex_);
            if (!pausedByFailures_ ||
                (lastAlarmMs_ && nowMs - *lastAlarmMs_ < kPausedAlarmEveryMs)) {
                return;
            }
            const bool first = !lastAlarmMs_;
            lastAlarmMs_ = nowMs;
            if (first) {
                return;  // the failure that paused it has just sounded
            }
        }
        tones_.Failed();
    }

    // A second Ctrl+C.
    void StopWaiting() {
        // Only the tones and the words are dealt with here; the station learns of the second
        // Ctrl+C from the count that RunStation's callback returns.
        tones_.Silence();
        Say("no longer waiting for written devices to come back; a device still being written "
            "is not cut short");
    }

    // The tally, below everything shown so far; returns once it is written.
    void PrintEnd() {
        board_.Finished();
        std::unique_lock lock(mutex_);
        // The console's thread ends once the tally is written: what the command says after it
        // goes to the stream directly, never under a redraw.
        ending_ = true;
        if (json_) {
            Queue(Shown::Stream::Out, nlohmann::json{{"tally", TallyJson(tally_)}}.dump(
                                          -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                          '\n');
        } else {
            std::ostringstream tally;
            PrintTally(tally, tally_);
            Queue(Shown::Stream::Out, tally.str());
        }
        const std::uint64_t queued = queued_;
        wake_.notify_all();
        written_.wait(lock, [this, queued] { return shown_ >= queued; });
    }

    const UnitTally& Tally() const { return tally_; }
    // Whether the stop cut a unit's wait for its device short.
    bool Cut() const { return cut_; }

private:
    // A line or text waiting for the console's thread: a line is made safe for the terminal
    // there, a text is written as it is.
    struct Shown {
        enum class Stream { Out, Err };
        Stream stream;
        std::string text;
        std::optional<LineBreaks> line;
    };

    // Under the lock.
    void Queue(Shown::Stream stream, std::string text,
               std::optional<LineBreaks> line = std::nullopt) {
        pending_.push_back({stream, std::move(text), line});
        ++queued_;
        wake_.notify_all();
    }

    void Say(const std::string& text) {
        const std::lock_guard lock(mutex_);
        SayLocked(text);
    }
    void SayLocked(const std::string& text, LineBreaks lineBreaks = LineBreaks::Escape) {
        Queue(Shown::Stream::Err, text, lineBreaks);
    }

    void Redraw() {
        const std::lock_guard lock(mutex_);
        redraw_ = true;
        wake_.notify_all();
    }

    int Columns() const { return context_.host.errColumns ? context_.host.errColumns() : 80; }

    // The console's thread: writes what is queued, in order, above the board, which it draws
    // again below it; on a terminal the board is drawn at every change and every second, so
    // its seconds go on while nothing happens. Ends once everything queued is written.
    void Write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto due = [this] { return ending_ || redraw_ || !pending_.empty(); };
            if (terminal_) {
                wake_.wait_for(lock, std::chrono::seconds(1), due);
            } else {
                wake_.wait(lock, due);
            }
            std::deque<Shown> shown;
            shown.swap(pending_);
            redraw_ = false;
            const bool ending = ending_;
            lock.unlock();
            if (!shown.empty() && terminal_) {
                terminal_->Erase(context_.Err());
            }
            for (const Shown& item : shown) {
                std::ostream& out = item.stream == Shown::Stream::Out ? context_.Out()
                                                                       : context_.Err();
                if (item.line) {
                    PrintLine(out, item.text, *item.line);
                } else {
                    out << item.text;
                }
                if (item.stream == Shown::Stream::Out) {
                    out << std::flush;
                }
            }
            // A station that ends draws the board once more only below its last lines.
            if (terminal_ && (!ending || !shown.empty())) {
                terminal_->Draw(context_.Err(), board_.Take(), Columns());
            }
            lock.lock();
            shown_ += shown.size();
            written_.notify_all();
            if (ending && pending_.empty()) {
                return;
            }
        }
    }

    const CliContext& context_;
    const StationImage& image_;
    const StationSlots& slots_;
    ResultTones tones_;
    bool pausedByFailures_ = false;
    std::optional<std::uint64_t> lastAlarmMs_;
    std::string resumeHint_ = InterruptSignals::ResumeHint();
    bool json_;
    StationBoard& board_;
    StationPresence* presence_ = nullptr;
    std::optional<TerminalBoard> terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;     // something to show, or the end
    std::condition_variable written_;  // `shown_` went on
    std::deque<Shown> pending_;
    bool redraw_ = false;
    bool ending_ = false;
    std::uint64_t queued_ = 0;  // items ever queued
    std::uint64_t shown_ = 0;   // of them, written
    std::thread writer_;
    std::map<std::string, ProgressTenths> tenths_;  // by port
    UnitTally tally_;
    bool cut_ = false;
    bool hintGiven_ = false;
};

// Each unit run as the host runs one (see CliHost::runUnit).
class HostedUnitRunner : public UnitRunner {
public:
    HostedUnitRunner(const CliHost& host, UnitRunner& inner) : host_(host), inner_(inner) {}

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override {
        if (!host_.runUnit) {
            return inner_.Run(device, control);
        }
        UnitOutcome outcome;
        host_.runUnit([&] { outcome = inner_.Run(device, control); });
        return outcome;
    }

private:
    const CliHost& host_;
    UnitRunner& inner_;
};

void RunStation(const CliContext& context, const StationCommandOptions& options) {
    const InterruptSignals signals;
    std::ostream& err = context.Err();
    Settings settings = context.LoadSettings();
    const StationImage image = LoadStationImage(options.image, settings);
    // The image approved for the line, before anything is written.
    if (!options.expectSha256.empty() && !SameDigest(options.expectSha256, image.sha256)) {
        throw CommandFailure(options.image + " is not the approved image: its SHA-256 is " +
                             image.sha256 + ", and --expect-sha256 gives " + options.expectSha256);
    }
    if (!settings.approvedSha256.empty() &&
        std::none_of(
            settings.approvedSha256.begin(), settings.approvedSha256.end(),
            [&image](const std::string& approved) { return SameDigest(approved, image.sha256); })) {
        throw CommandFailure(options.image + " is not an approved image: its SHA-256 is " +
                             image.sha256 + ", and the approved ones in " + settings.path +
                             " ([Station] ApprovedSha256) are " + [&settings] {
                                 std::string list;
                                 for (const std::string& digest : settings.approvedSha256) {
                                     list += (list.empty() ? "" : ", ") + digest;
                                 }
                                 return list;
                             }());
    }
    const std::optional<StationJob> job =
        StationJob::ForImage(image.image.SignatureText(), image.form, options.only);
    if (!job) {
        // The loader takes only the known signatures: this is a fault of the tool's own.
        throw CommandFailure(options.image + ": an image of no known kind of device");
    }
    // A station whose every unit would fail for want of a protocol constant says so at once.
    RequireRunSettings(settings, job->kind == StationJob::Kind::Chargers,
                       image.image.PassThroughByte());
    StationSlots slots;
    if (!options.slots.empty()) {
        try {
            slots = StationSlots::Read(options.slots);
        } catch (const std::runtime_error& error) {
            throw CommandFailure(error.what());
        }
    }

    // One name for the station where it is shown or shared: the line's table of stations and
    // the boards, as the record's units carry it (a name that is not UTF-8 escaped).
    const std::string hostName = TextToUtf8(HostName());
    const std::string stationName =
        VisibleUtf8(options.stationName.empty() ? hostName : options.stationName);
    std::unique_ptr<RecordSink> record;
    if (!options.record.empty()) {
        // The spool's default name is made from the name as given, as it always was.
        record = OpenRecordSink(options.record,
                                options.stationName.empty() ? hostName : options.stationName,
                                options.spool);
    }

    std::unique_ptr<StationPresence> presence;
    if (record) {
        presence = OpenStationPresence(*record, {.station = stationName,
                                                 .host = hostName,
                                                 .image = image.name,
                                                 .imageVersion = image.version,
                                                 .imageSha256 = image.sha256});
    }

    const RunPlatform runPlatform(context);
    const Platform& platform = runPlatform.Get();

    PrintLine(err, "station: " + image.name + " " + image.version + " (type " + image.type + ", " +
                       ToString(image.form) + " form, sha256 " +
                       image.sha256.substr(0, StationBoard::kShortDigest) + ") for " +
                       job->Describe());
    StationBoard board(platform.clock, stationName,
                       StationBoard::Image{.name = image.name,
                                           .version = image.version,
                                           .type = image.type,
                                           .form = ToString(image.form),
                                           .sha256 = image.sha256},
                       slots);
    std::optional<BoardServer> server;
    if (!options.board.empty()) {
        std::string error;
        server.emplace(board, BoardAddress::Parse(options.board, error));
        for (const std::string& line : server->Banner()) {
            PrintLine(err, line);
        }
    }
    if (record) {
        PrintLine(err, "recording each unit in " + record->Where());
    }
    PrintLine(err, options.once ? "writing the devices attached now; Ctrl+C ends after the "
                                  "runs in progress"
                                : "waiting for devices; Ctrl+C ends after the runs in "
                                  "progress");
    // Also on the boards: a charger left out is what the operator at the fixture looks for.
    if (const std::string report = UnopenedDevicesReport(platform); !report.empty()) {
        PrintLine(err, report, LineBreaks::Keep);
        board.Note(report);
    }

    std::optional<TerminalBoard> terminal;
    if (context.host.errTakesEscapes && context.host.errTakesEscapes()) {
        const char* noColour = std::getenv("NO_COLOR");
        terminal.emplace(noColour == nullptr || *noColour == '\0');
    }
    StationConsole console(context, image, platform.tone, board, std::move(terminal), slots);
    StationRecord unitRecord(StationIdentity{.host = hostName,
                                             .station = options.stationName,
                                             .toolVersion = QUILLMAR_VERSION,
                                             .image = image.name,
                                             .imageSha256 = image.sha256,
                                             .imageVersion = image.version,
                                             .imageType = image.type},
                             slots, record.get(),
                             [](std::string_view text) { return TextToUtf8(text); });
    for (const std::string& note : unitRecord.TakeNotes()) {
        console.Note(note);
    }
    console.SetPresence(presence.get());
    std::optional<RecordNotes> recordNotes;
    if (record) {
        recordNotes.emplace(*record);
    }
    const auto sayRecordNotes = [&] {
        for (const std::string& line :
             recordNotes ? recordNotes->Take() : std::vector<std::string>()) {
            console.Note(line);
        }
        // The boards and /metrics show what waits as it changes, not only when it is said.
        if (record) {
            board.RecordWaiting(record->Waiting());
        }
    };
    sayRecordNotes();
    StationUnitRunner unitRunner(platform, settings, image.file, kComeBackTimeoutMs);
    HostedUnitRunner runner(context.host, unitRunner);
    if (!slots.NamedSlots().empty()) {
        std::string names;
        for (const StationSlots::Named& slot : slots.NamedSlots()) {
            names += (names.empty() ? "" : ", ") + slot.name + " at " + slot.location;
        }
        PrintLine(err, "slots: " + names);
    }
    Station station(platform, runner, console,
                    quillmar::StationOptions{.parallel = options.parallel,
                                             .once = options.once,
                                             .job = *job,
                                             .stopAfterFailures = options.stopAfterFailures},
                    &unitRecord);
    // The operator pauses and resumes with a key on the station's terminal, or from outside
    // with SIGUSR1 where the system has it, which turns a running station into a paused one
    // and back.
    std::optional<TerminalKeys> keys;
    if (context.host.readsKeys) {
        keys.emplace();
    }
    if (keys && keys->Active()) {
        console.SetResumeHint("r resumes");
        PrintLine(err, "keys: p pauses the station after the runs in progress, r resumes");
    }
    int pauseRequests = 0;  // counted from the start of the station, its set-up included
    bool toldToStopWaiting = false;
    const Station::End end = station.Run([&] {
        const int count = context.StopCount();
        if (count >= 2 && !toldToStopWaiting) {
            toldToStopWaiting = true;
            console.StopWaiting();
        }
        while (const std::optional<char> key = keys ? keys->Take() : std::nullopt) {
            if (*key == 'p' || *key == 'P') {
                station.Pause();
            } else if (*key == 'r' || *key == 'R') {
                station.Resume();
            }
        }
        for (const int requests = InterruptSignals::PauseRequests(); pauseRequests != requests;
             ++pauseRequests) {
            if (station.Paused()) {
                station.Resume();
            } else {
                station.Pause();
            }
        }
        console.AlarmWhilePaused(platform.clock.NowMs());
        sayRecordNotes();
        return count;
    });
    if (presence) {
        presence->Set(StationMode::Ended);
    }
    if (record) {
        record->Close(kRecordCloseMs);
        sayRecordNotes();
    }
    if (presence) {
        presence->Close(kPresenceCloseMs);
    }
    console.PrintEnd();
    switch (end) {
        case Station::End::RecordFailed:
            throw CommandFailure(station.RecordFailure());
        case Station::End::Stopped:
            // Stopped between units, the station ends as if it had run out of devices; only a
            // unit whose wait the stop cut short ends it as interrupted.
            if (const int signal = context.StopSignal(); signal != 0 && console.Cut()) {
                throw CommandInterrupted(signal, "station stopped");
            }
            break;
        case Station::End::Done:
            if (console.Tally().Passed() + console.Tally().Failed() + console.Tally().Refused() ==
                0) {
                PrintLine(err, "no device to write was attached");
            }
            break;
    }
    // Runs, as the station counts them: a unit written again after a failure failed once.
    const int failed = console.Tally().Failed();
    const int refused = console.Tally().Refused();
    if (failed > 0 || refused > 0) {
        std::string text;
        if (failed > 0) {
            text = std::to_string(failed) + (failed == 1 ? " unit" : " units") + " failed";
        }
        if (refused > 0) {
            text += text.empty() ? std::to_string(refused) + (refused == 1 ? " unit" : " units")
                                 : ", " + std::to_string(refused);
            text += " refused the image at the type check";
        }
        throw CommandFailure(text);
    }
}

}  // namespace

void AddStationCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand(
        "station", "write every maker device that is attached or plugged in, one record per unit");
    auto options = std::make_shared<StationCommandOptions>();
    command->add_option("IMAGE", options->image, "image file (.bin), read and checked once")
        ->required();
    command->add_option("--record", options->record,
                        "append one JSON line per unit to FILE, on disk before the next unit; or "
                        "a connection string (postgresql://..., or host=... dbname=...): one row "
                        "per unit in a database the line's stations share, through a local spool");
    command->add_option("--slots", options->slots,
                        "name the fixture's sockets: a FILE with a [Slots] section of "
                        "NAME = LOCATION lines, in the fixture's order (locations as `list` "
                        "shows them)");
    command->add_option("--station-name", options->stationName,
                        "the station's name in its record (default: the host name)");
    command->add_option("--spool", options->spool,
                        "with a database record: the spool FILE units wait in until the database "
                        "has them (default $XDG_STATE_HOME/quillmar/spool/NAME.jsonl)");
    command
        ->add_option("--parallel", options->parallel,
                     "units at once, chargers and ESCs alike (default 1); chargers one at a time "
                     "where the system tells no sockets")
        ->check(CLI::Range(1, static_cast<int>(kDeviceTableSize)));
    command->add_flag("--once", options->once,
                      "end once every device attached at the start has been written");
    command
        ->add_option("--stop-after-failures", options->stopAfterFailures,
                     "pause after N failed units in a row on one slot or on the station, and "
                     "sound the alarm until someone resumes")
        ->check(CLI::Range(1, 1000000));
    command->add_option("--only", options->only,
                        "write only the devices whose product, as `list` shows it, is PRODUCT "
                        "(* and ? match any characters and any one)");
    command
        ->add_option("--expect-sha256", options->expectSha256,
                     "refuse to start unless the image's SHA-256 is HEX (the approved image)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                const bool hex = text.size() == 64 &&
                                 std::all_of(text.begin(), text.end(),
                                             [](unsigned char c) { return std::isxdigit(c) != 0; });
                return hex ? std::string() : std::string("not 64 hex digits");
            },
            "HEX", "SHA-256"));
    command
        ->add_option("--board", options->board,
                     "serve a read-only board for a browser on [ADDR:]PORT (ADDR 127.0.0.1 "
                     "unless given; port 0 takes a free one)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                std::string error;
                BoardAddress::Parse(text, error);
                return error;
            },
            "[ADDR:]PORT", "board address"));
    command->callback([&context, options] { RunStation(context, *options); });
}

}  // namespace quillmar::cli
