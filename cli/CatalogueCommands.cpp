#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "ConsoleView.h"
#include "app/CDownLoad.h"
#include "app/CQuillmarDlg.h"
#include "app/DownloadDialogHost.h"
#include "app/FailureMessage.h"
#include "app/MemoryDownloadView.h"
#include "app/TextEncoding.h"
#include "online/NewReleaseCheck.h"
#include "platform/sim/DemoBench.h"
#include "platform/sim/DemoCatalogue.h"

namespace quillmar::cli {
namespace {

// Downloads smaller than this finish before a progress line would be worth reading.
constexpr std::uint64_t kProgressThreshold = 256 * 1024;

// Catalogue texts were written as ANSI text on the maker's side; JSON and terminals want
// UTF-8, and a text that already is UTF-8 stays as it is.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0E ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string DisplayText(const std::string& text) {
    return IsUtf8(text) ? text : AnsiToUtf8(text);
}

// The settings with, under --simulate, the demo catalogue running and the online addresses
// pointing at it.
struct OnlineSetup {
    Settings settings;
    std::unique_ptr<sim::DemoCatalogue> demo;

    explicit OnlineSetup(const CliContext& context) : settings(context.LoadSettings()) {
        if (!context.simulate) {
            return;
        }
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
    std::optional<std::string> ChooseSaveAsPath(const SaveAsRequest&) override {
        return std::nullopt;
    }
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override {
        lastMessage_ = std::string(text);
    }
    void OpenUrl(const std::string&) override {}
    void ShowDownloadProgress(std::uint64_t received, std::uint64_t total) override {
        if (total < kProgressThreshold || !::isatty(STDERR_FILENO)) {
            return;
        }
        std::fprintf(stderr, "\rdownloading: %3u%% (%llu of %llu bytes)",
                     static_cast<unsigned>(received * 100 / total),
                     static_cast<unsigned long long>(received),
                     static_cast<unsigned long long>(total));
        progressShown_ = true;
    }
    ~ConsoleDownloadView() override {
        if (progressShown_) {
            std::fputc('\n', stderr);
        }
    }

    const std::string& LastMessage() const { return lastMessage_; }

private:
    std::string lastMessage_;
    bool progressShown_ = false;
};

class ConsoleDownloadHost : public DownloadDialogHost {
public:
    using Steps = std::function<void(CDownLoad& dialog, ConsoleDownloadView& view)>;

    explicit ConsoleDownloadHost(Steps steps) : steps_(std::move(steps)) {}

    void RunDownloadDialog(const DialogFactory& make) override {
        ConsoleDownloadView view;
        const std::unique_ptr<CDownLoad> dialog = make(view);
        dialog->OnInitDialog();
        opened_ = true;
        steps_(*dialog, view);
    }
    bool Opened() const { return opened_; }

private:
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
    ConsoleView windowView;
    windowView.SetEcho(false);
    CQuillmarDlg window(windowView, online.settings);

    nlohmann::json rows = nlohmann::json::array();
    ConsoleDownloadHost host([&](CDownLoad& dialog, ConsoleDownloadView&) {
        int index = 0;
        for (const CatalogueRow& row : dialog.Rows()) {
            rows.push_back({{"row", index++},
                            {"type", DisplayText(row.type)},
                            {"fileName", DisplayText(row.fileName)},
                            {"version", DisplayText(row.version)},
                            {"updated", DisplayText(row.updated)},
                            {"url", DisplayText(row.url)},
                            {"note", DisplayText(row.note)},
                            {"releaseNotes", DisplayText(row.releaseText)},
                            {"releaseNotesUrl", DisplayText(row.releaseUrl)}});
        }
    });
    OpenDownloadDialog(window, windowView, host);

    if (context.json) {
        CliContext::PrintJson({{"rows", rows}});
        return;
    }
    if (rows.empty()) {
        std::cout << "the catalogue lists no images\n";
    }
    for (const auto& row : rows) {
        std::cout << row["row"].get<int>() << "  " << row["type"].get<std::string>() << "  "
                  << row["fileName"].get<std::string>() << "  " << row["version"].get<std::string>()
                  << "  " << row["updated"].get<std::string>() << "  "
                  << row["url"].get<std::string>() << "  " << row["note"].get<std::string>()
                  << '\n';
    }
}

void RunDownload(const CliContext& context, int row, const std::string& outputPath) {
    OnlineSetup online(context);
    ConsoleView windowView;
    windowView.SetEcho(false);
    CQuillmarDlg window(windowView, online.settings);

    std::string savedPath;
    std::string url;
    ConsoleDownloadHost host([&](CDownLoad& dialog, ConsoleDownloadView& view) {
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
        url = view.Cell(row, 4);
        dialog.OnDownload();
        if (view.Result() != DialogResult::Confirmed) {
            throw CommandFailure(view.LastMessage());
        }
    });
    OpenDownloadDialog(window, windowView, host);

    const bool loaded = window.IsImageLoaded();
    const std::string loadMessage = loaded ? std::string() : windowView.Text(Control::FileError);
    if (context.json) {
        nlohmann::json document = {{"result", "downloaded"},
                                   {"path", savedPath},
                                   {"url", DisplayText(url)},
                                   {"loaded", loaded}};
        if (loaded) {
            document["version"] = windowView.Text(Control::VersionValue);
            document["type"] = windowView.Text(Control::TypeValue);
        } else {
            document["message"] = loadMessage;
        }
        CliContext::PrintJson(document);
        return;
    }
    std::cout << "saved " << savedPath << '\n';
    if (loaded) {
        std::cout << "version:      " << windowView.Text(Control::VersionValue) << '\n'
                  << "type:         " << windowView.Text(Control::TypeValue) << '\n';
    } else {
        std::cerr << "the saved file does not load as an image"
                  << (loadMessage.empty() ? std::string() : ": " + loadMessage) << '\n';
    }
}

void RunCheckUpdate(const CliContext& context) {
    OnlineSetup online(context);
    const DownloadService service;
    const ReleaseCheck check =
        CheckNewRelease(service, online.settings.primaryCatalogueUrl,
                        online.settings.secondaryCatalogueUrl, online.settings.makerWebAddress);
    if (check.failure) {
        // The window stays silent here; a script must not take "unknown" for "none".
        throw CommandFailure(FailureMessage("Connecting server failed.", *check.failure));
    }
    const std::string version = DisplayText(check.release.version);
    const std::string url = DisplayText(check.release.url);
    if (context.json) {
        nlohmann::json document = {
            {"newer", check.newer}, {"version", version}, {"ownVersion", std::string(kOwnVersion)}};
        if (check.newer) {
            document["url"] = url;
        }
        CliContext::PrintJson(document);
        return;
    }
    if (check.newer) {
        std::cout << "a newer release is available: " << version << " at " << url << '\n';
    } else {
        std::cout << "no newer release (the catalogue names " << version << ", this is "
                  << kOwnVersion << ")\n";
    }
}

}  // namespace

void AddCatalogueCommands(CLI::App& app, CliContext& context) {
    app.add_subcommand("catalogue", "the release catalogue rows")->callback([&context] {
        RunCatalogue(context);
    });

    auto* download = app.add_subcommand("download", "download a released image from the catalogue");
    auto row = std::make_shared<int>(0);
    auto output = std::make_shared<std::string>();
    download->add_option("ROW", *row, "catalogue row, counted from 0")->required();
    download->add_option("-o,--output", *output,
                         "file to save to (default: the row's file name + .bin, here)");
    download->callback([&context, row, output] { RunDownload(context, *row, *output); });

    app.add_subcommand("check-update", "newer release of the tool, if any")->callback([&context] {
        RunCheckUpdate(context);
    });
}

}  // namespace quillmar::cli
