#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "ConsoleView.h"
#include "InterruptSignals.h"
#include "TerminalText.h"
#include "app/CDownLoad.h"
#include "app/CQuillmarDlg.h"
#include "app/DownloadDialogHost.h"
#include "app/FailureMessage.h"
#include "app/MemoryDownloadView.h"
#include "app/TextEncoding.h"
#include "online/NewReleaseCheck.h"
#include "platform/PathText.h"
#include "sim/DemoBench.h"
#include "sim/DemoCatalogue.h"

namespace quillmar::cli {
namespace {

// Downloads smaller than this finish before a progress line would be worth reading.
constexpr std::uint64_t kProgressThreshold = 256 * 1024;

// Characters a cell takes on a terminal: one per code point of its (escaped, so well-formed)
// UTF-8.
std::size_t ShownWidth(const std::string& text) {
    // Counts the bytes that do not continue a character: in UTF-8 a continuation byte has the top
    // bits 10, which the mask 0xC0 isolates as 0x80. "é" is the bytes C3 A9, of which only C3
    // counts, so its width is 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

// Lines of cells, each column as wide as its widest cell, two spaces apart.
std::vector<std::string> AlignedColumns(const std::vector<std::vector<std::string>>& cells) {
    // The widths need a full pass over the cells before a line can be built. The list grows to the
    // longest line, so lines may differ in length.
    std::vector<std::size_t> widths;
    for (const auto& line : cells) {
        widths.resize(std::max(widths.size(), line.size()), 0);
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], ShownWidth(line[i]));
        }
    }
    std::vector<std::string> lines;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            // The last cell gets no padding, so lines do not end in spaces. In a column 5 wide, a
            // cell of 2 characters is followed by 3 + 2 = 5 spaces.
            if (i + 1 < line.size()) {
                text += std::string(widths[i] - ShownWidth(line[i]) + 2, ' ');
            }
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

void RefuseExisting(const std::string& path) {
    // Whatever the name leads to, even a link that leads nowhere, is there already.
    std::error_code unknown;
    // symlink_status looks at the link itself and does not follow it. The error code keeps the
    // call from throwing; a path whose status cannot be read counts as absent here.
    if (std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(path), unknown))) {
        throw CommandFailure("refusing to replace " + path +
                             ", which exists already: name the file to write with -o PATH");
    }
}

// The settings with, under --simulate, the demo catalogue running and the online addresses
// pointing at it.
struct OnlineSetup {
    Settings settings;
    std::unique_ptr<sim::DemoCatalogue> demo;

    // Without --simulate, `demo` stays null and the settings are used as loaded. With it, the
    // settings point at the demo catalogue this object owns, so the object must live as long as
    // the settings are in use; the commands therefore create it before the window.
    explicit OnlineSetup(const CliContext& context) : settings(context.LoadSettings()) {
        if (!context.simulate) {
            return;
        }
        // The demo catalogue is built from the image keys, so a lack of either one ends the
        // command before the catalogue is made.
        if (!settings.keys.aes || !settings.keys.tripleDes) {
            throw CommandFailure(settings.MissingImageKeysMessage());
        }
        demo = std::make_unique<sim::DemoCatalogue>(settings.keys);
        sim::UseDemoCatalogue(settings, *demo);
    }
};

// The download dialog on a terminal: nothing to choose or open, boxes remembered for the
// failure report, progress of large downloads on stderr.
class ConsoleDownloadView : public MemoryDownloadView {
public:
    explicit ConsoleDownloadView(const CliContext& context) : context_(context) {}

    std::optional<std::string> ChooseSaveAsPath(const SaveAsRequest&) override {
        return std::nullopt;
    }
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override {
        lastMessage_ = std::string(text);
    }
    void OpenUrl(const std::string&) override {}
    void ShowDownloadProgress(std::uint64_t received, std::uint64_t total) override {
        if (total < kProgressThreshold || !context_.host.errIsTerminal) {
            return;
        }
        char line[96];
        std::snprintf(line, sizeof line, "\rdownloading: %3u%% (%llu of %llu bytes)",
                      static_cast<unsigned>(received * 100 / total),
                      static_cast<unsigned long long>(received),
                      static_cast<unsigned long long>(total));
        context_.Err() << line << std::flush;
        progressShown_ = true;
    }
    bool DownloadCancelled() override { return context_.StopSignal() != 0; }
    ~ConsoleDownloadView() override {
        if (progressShown_) {
            context_.Err() << '\n' << std::flush;
        }
    }

    const std::string& LastMessage() const { return lastMessage_; }

private:
    const CliContext& context_;
    std::string lastMessage_;
    bool progressShown_ = false;
};

class ConsoleDownloadHost : public DownloadDialogHost {
public:
    using Steps = std::function<void(CDownLoad& dialog, ConsoleDownloadView& view)>;

    ConsoleDownloadHost(const CliContext& context, Steps steps)
        : context_(context), steps_(std::move(steps)) {}

    void RunDownloadDialog(const DialogFactory& make) override {
        ConsoleDownloadView view(context_);
        const std::unique_ptr<CDownLoad> dialog = make(view);
        dialog->OnInitDialog();
        opened_ = true;
        steps_(*dialog, view);
    }
    bool Opened() const { return opened_; }

private:
    const CliContext& context_;
    Steps steps_;
    bool opened_ = false;
};

// Runs Download... on the main window's logic; throws the window's box text when the
// catalogue cannot be fetched.
void OpenDownloadDialog(CQuillmarDlg& window, const ConsoleView& windowView,
                        ConsoleDownloadHost& host) {
    window.OnDownloadUpdates(host);
    if (!host.Opened()) {
        throw CommandFailure(windowView.LastMessage());
    }
}

void RunCatalogue(const CliContext& context) {
    OnlineSetup online(context);
    ConsoleView windowView(context.Err());
    windowView.SetEcho(false);
    CQuillmarDlg window(windowView, online.settings);

    nlohmann::json rows = nlohmann::json::array();
    ConsoleDownloadHost host(context, [&](CDownLoad& dialog, ConsoleDownloadView&) {
        int index = 0;
        for (const CatalogueRow& row : dialog.Rows()) {
            rows.push_back({{"row", index++},
                            {"type", TextToUtf8(row.type)},
                            {"fileName", TextToUtf8(row.fileName)},
                            {"version", TextToUtf8(row.version)},
                            {"updated", TextToUtf8(row.updated)},
                            {"url", TextToUtf8(row.url)},
                            {"note", TextToUtf8(row.note)},
                            {"releaseNotes", TextToUtf8(row.releaseText)},
                            {"releaseNotesUrl", TextToUtf8(row.releaseUrl)}});
        }
    });
    OpenDownloadDialog(window, windowView, host);

    if (context.json) {
        context.PrintJson({{"rows", rows}});
        return;
    }
    std::ostream& out = context.Out();
    if (rows.empty()) {
        PrintLine(out, "the catalogue lists no images");
        return;
    }
    static constexpr const char* kColumns[] = {"type",    "fileName", "version",
                                               "updated", "url",      "note"};
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : rows) {
        std::vector<std::string> line{std::to_string(row["row"].get<int>())};
        for (const char* column : kColumns) {
            line.push_back(TerminalText(row[column].get<std::string>()));
        }
        cells.push_back(std::move(line));
    }
    // A script reads the rows as they are; a person on a terminal gets a table to read.
    if (!context.host.outIsTerminal) {
        for (const auto& line : cells) {
            std::string text = line.front();
            for (std::size_t i = 1; i < line.size(); ++i) {
                text += "  " + line[i];
            }
            out << text << '\n';
        }
        return;
    }
    cells.insert(cells.begin(), {"ROW", "TYPE", "FILE", "VERSION", "UPDATED", "URL", "NOTE"});
    for (const std::string& line : AlignedColumns(cells)) {
        out << line << '\n';
    }
}

void RunDownload(const CliContext& context, int row, const std::string& outputPath,
                 bool outputNamed) {
    if (outputNamed && outputPath.empty()) {
        // As `pack -o ''` is refused: an empty name is never taken for "no name given".
        throw CommandFailure("cannot save to \"\": not a file name");
    }
    OnlineSetup online(context);
    ConsoleView windowView(context.Err());
    windowView.SetEcho(false);
    CQuillmarDlg window(windowView, online.settings);

    std::string savedPath;
    std::string url;
    ConsoleDownloadHost host(context, [&](CDownLoad& dialog, ConsoleDownloadView& view) {
        if (row < 0 || row >= view.RowCount()) {
            throw CommandFailure("row " + std::to_string(row) + " is not in the catalogue (" +
                                 std::to_string(view.RowCount()) + " rows)");
        }
        view.SelectRow(row);
        dialog.OnListItemChanged(kItemSelected | kItemFocused);
        if (!outputPath.empty()) {
            view.SetText(DownloadControl::SavePath, outputPath);
        }
        if (view.Text(DownloadControl::SavePath).empty()) {
            throw CommandFailure("row " + std::to_string(row) +
                                 " has no file name: name the file with -o PATH");
        }
        savedPath = view.Text(DownloadControl::SavePath);
        if (outputPath.empty()) {
            // Names from the catalogue can coincide; a name the user did not give never
            // replaces a file.
            RefuseExisting(savedPath);
            dialog.SetExistingTarget(ExistingTarget::Keep);
        }
        url = view.Cell(row, 4);
        {
            // Ctrl+C ends the transfer through the view, so the temporary file goes too.
            const InterruptSignals signals;
            dialog.OnDownload();
            if (const int signal = context.StopSignal(); signal != 0) {
                throw CommandInterrupted(
                    signal, "download interrupted: nothing was written to " + savedPath);
            }
        }
        if (view.Result() != DialogResult::Confirmed) {
            throw CommandFailure(view.LastMessage());
        }
    });
    OpenDownloadDialog(window, windowView, host);

    const bool loaded = window.IsImageLoaded();
    // Without image keys the download could not be checked before it was saved.
    const bool unchecked = !online.settings.keys.aes && !online.settings.keys.tripleDes;
    const std::string loadMessage = loaded      ? std::string()
                                    : unchecked ? "saved without checking that it is an image: " +
                                                      online.settings.MissingImageKeysMessage()
                                                : windowView.Text(Control::FileError);
    if (context.json) {
        nlohmann::json document = {{"result", "downloaded"},
                                   {"path", savedPath},
                                   {"url", TextToUtf8(url)},
                                   {"loaded", loaded}};
        if (loaded) {
            document["version"] = windowView.Text(Control::VersionValue);
            document["type"] = windowView.Text(Control::TypeValue);
        } else {
            document["message"] = loadMessage;
        }
        context.PrintJson(document);
        return;
    }
    PrintLine(context.Out(), "saved " + savedPath);
    if (loaded) {
        PrintLine(context.Out(), "version:      " + windowView.Text(Control::VersionValue));
        PrintLine(context.Out(), "type:         " + windowView.Text(Control::TypeValue));
    } else if (unchecked) {
        PrintLine(context.Err(), loadMessage);
    } else {
        PrintLine(context.Err(), "the saved file does not load as an image" +
                                     (loadMessage.empty() ? std::string() : ": " + loadMessage));
    }
}

void RunCheckUpdate(const CliContext& context) {
    OnlineSetup online(context);
    if (const std::string missing = online.settings.MissingCatalogueMessage(); !missing.empty()) {
        throw CommandFailure(missing);
    }
    const DownloadService service;
    const ReleaseCheck check =
        CheckNewRelease(service, online.settings.primaryCatalogueUrl,
                        online.settings.secondaryCatalogueUrl, online.settings.makerWebAddress);
    if (check.failure) {
        // The window stays silent here; a script must not take "unknown" for "none".
        throw CommandFailure(FailureMessage("Connecting server failed.", *check.failure));
    }
    const std::string version = TextToUtf8(check.release.version);
    const std::string url = TextToUtf8(check.release.url);
    if (context.json) {
        nlohmann::json document = {
            {"newer", check.newer}, {"version", version}, {"ownVersion", std::string(kOwnVersion)}};
        if (check.newer) {
            document["url"] = url;
        }
        context.PrintJson(document);
        return;
    }
    if (check.newer) {
        PrintLine(context.Out(), "a newer release is available: " + version + " at " + url);
    } else {
        PrintLine(context.Out(), "no newer release (the catalogue names " + version + ", this is " +
                                     std::string(kOwnVersion) + ")");
    }
}

}  // namespace

void AddCatalogueCommands(CLI::App& app, CliContext& context) {
    app.add_subcommand("catalogue", "the release catalogue rows")->callback([&context] {
        RunCatalogue(context);
    });

    auto* download = app.add_subcommand("download", "download a released image from the catalogue");
    // Parsing writes to these values after this function has returned. The callback's copies of
    // the shared pointers keep them alive; `context` is held by reference and must outlive the
    // application.
    auto row = std::make_shared<int>(0);
    auto output = std::make_shared<std::string>();
    download->add_option("ROW", *row, "catalogue row, counted from 0")->required();
    CLI::Option* outputOption = download->add_option(
        "-o,--output", *output,
        "file to save to (default: the row's file name + .bin, here, never replacing a file)");
    download->callback([&context, row, output, outputOption] {
        RunDownload(context, *row, *output, outputOption->count() > 0);
    });

    app.add_subcommand("check-update", "newer release of the tool, if any")->callback([&context] {
        RunCheckUpdate(context);
    });
}

}  // namespace quillmar::cli
