#include "app/CDownLoad.h"

#include "platform/PathText.h"

#include <utility>

#include "app/ApplicationTitle.h"
#include "app/CQuillmarDlg.h"
#include "app/FailureMessage.h"
#include "app/TextEncoding.h"
#include "image/ImageLoader.h"
#include "online/SafeNames.h"
#include "platform/PathText.h"

namespace quillmar {
namespace {

constexpr int kFileNameColumn = 1;
constexpr int kUrlColumn = 4;

// The catalogue's file name as a name to save under: never a folder of the server's choosing.
std::string SuggestedName(const std::string& catalogueName) {
    std::string name = LastPathComponent(catalogueName);
    if (!name.empty()) {
        name += ".bin";
    }
    return name;
}

std::string LoadFailureText(const LoadResult& result) {
    switch (result.outcome) {
        case LoadOutcome::TooBig:
        case LoadOutcome::FormatError:
            return std::string(LoadOutcomeText(result.outcome));
        case LoadOutcome::Empty:
            return "the file is empty";
        default:
            return result.systemError;
    }
}

// Refuses a download that does not load as an image with the keys at hand: an error page
// served with status 200 must never replace a good image. With one key missing, the file may
// be an image of the other form, so the message names the missing key.
std::optional<std::string> CheckIsImage(const std::string& downloaded, const Settings& settings,
                                        const std::string& url, const std::string& path) {
    FirmwareImage image;
    const LoadResult result = LoadImageFile(downloaded, settings.keys, image);
    if (result.outcome == LoadOutcome::Good) {
        return std::nullopt;
    }
    std::string text = url + ": the download is not a firmware image (" + LoadFailureText(result) +
                       "); " + path + " was left as it was";
    if (const std::string missing = settings.MissingImageKeysMessage(); !missing.empty()) {
        text += "\n" + missing;
    }
    return text;
}

}  // namespace

CDownLoad::CDownLoad(DownloadView& view, CQuillmarDlg& owner, const DownloadService& service,
                     ReleaseNoteTable& releaseNotes, IniProfile catalogue)
    : view_(view),
      owner_(owner),
      service_(service),
      releaseNotes_(releaseNotes),
      catalogue_(std::move(catalogue)) {}

bool CDownLoad::OnInitDialog() {
    for (int column = 0; column < 6; ++column) {
        view_.InsertColumn(column, kColumnHeadings[column], kColumnWidths[column]);
    }
    LoadCatalogueList();
    // The link keeps row 0's text but always leads to the release notes page at first.
    view_.SetLinkTarget(owner_.GetSettings().releaseNotesUrl);
    view_.SetLinkUnderline(false);
    view_.Show(DownloadControl::ReleaseNotesLink, true);
    return true;
}

bool CDownLoad::LoadCatalogueList() {
    rows_ = ReadCatalogueRows(catalogue_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CatalogueRow& row = rows_[i];
        const int index = static_cast<int>(i);
        // Catalogues are written on Windows in its ANSI code page as often as in UTF-8; both
        // reach the list (and the suggested file name) as the same characters.
        view_.InsertRow(index, TextToUtf8(row.type));
        view_.SetCell(index, 1, TextToUtf8(row.fileName));
        view_.SetCell(index, 2, TextToUtf8(row.version));
        view_.SetCell(index, 3, TextToUtf8(row.updated));
        view_.SetCell(index, 4, TextToUtf8(row.url));
        view_.SetCell(index, 5, TextToUtf8(row.note));
        releaseNotes_.Set(i, TextToUtf8(row.releaseText), TextToUtf8(row.releaseUrl));
    }
    if (!rows_.empty()) {
        view_.SelectRow(0);
        OnListItemChanged(kItemSelected | kItemFocused);
    }
    return true;
}

void CDownLoad::OnListItemChanged(unsigned newState) {
    if (newState != (kItemSelected | kItemFocused)) {
        return;
    }
    const int selected = view_.SelectedRow();
    if (selected < 0) {
        return;
    }
    const std::string name = SuggestedName(view_.Cell(selected, kFileNameColumn));
    const std::string folder = view_.SaveFolder();
    view_.SetText(DownloadControl::SavePath,
                  folder.empty() || name.empty()
                      ? name
                      : Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name)));

    const ReleaseNoteTable::Entry note = releaseNotes_.Get(static_cast<std::size_t>(selected));
    view_.Show(DownloadControl::ReleaseNotesLink, false);
    view_.SetText(DownloadControl::ReleaseNotesLink, note.text);
    view_.SetLinkTarget(note.url);
    view_.SetLinkUnderline(false);
    view_.Show(DownloadControl::ReleaseNotesLink, true);
}

void CDownLoad::OnBrowseSaveAs() {
    const int selected = view_.SelectedRow();
    const std::string catalogueName =
        selected < 0 ? std::string() : view_.Cell(selected, kFileNameColumn);
    const std::optional<std::string> chosen = view_.ChooseSaveAsPath(SaveAsRequest{
        .suggestedName = LastPathComponent(catalogueName),
        .defaultExtension = "bin",
        .filter = "Zentaris Update File(*.bin)|*.bin||",
    });
    if (chosen) {
        view_.SetText(DownloadControl::SavePath, *chosen);
    }
}

void CDownLoad::OnDownload() {
    view_.Enable(DownloadControl::Download, false);
    const int selected = view_.SelectedRow();
    const std::string url = selected < 0 ? std::string() : view_.Cell(selected, kUrlColumn);
    const std::string path = view_.Text(DownloadControl::SavePath);
    view_.Show(DownloadControl::Status, true);
    view_.SetText(DownloadControl::Status, "Download:" + url);

    const Settings& settings = owner_.GetSettings();
    SaveOptions options{.existing = existingTarget_, .check = {}};
    // Without any image key nothing can be checked; the file is saved, and the main window's
    // load then says what it can of it.
    if (settings.keys.aes || settings.keys.tripleDes) {
        options.check = [&](const std::string& downloaded) {
            return CheckIsImage(downloaded, settings, url, path);
        };
    }
    const std::optional<TransferError> failure = service_.DownloadToFile(
        TransferRequest{
            .url = url,
            .schemes = AllowedSchemes::Web,
            .cache = CacheUse::Allow,
            .progress = [this](
                            std::uint64_t received,
                            std::uint64_t total) { view_.ShowDownloadProgress(received, total); },
            .timeLimit = imageTimeLimit_,
            .timeLimitText = "no complete image within " + DurationText(imageTimeLimit_) +
                             ", the time an image download may take",
            .maxBytes = FirmwareImage::kCapacity,
            .cancelled = [this] { return view_.DownloadCancelled(); }},
        path, options);
    if (failure) {
        view_.SetText(DownloadControl::Status, "Download failed.");
        view_.ShowMessage(FailureMessage("Download failed.", *failure), kApplicationTitle,
                          MessageIcon::Warning);
        view_.Enable(DownloadControl::Download, true);
        view_.Show(DownloadControl::Status, false);
        return;
    }
    owner_.SetFirmwarePath(path);
    view_.Enable(DownloadControl::Download, true);
    view_.Show(DownloadControl::Status, false);
    view_.EndDialog(DialogResult::Confirmed);
}

void CDownLoad::OnReleaseNotesClicked() {
    const std::optional<std::string> target = SafeLinkTarget(view_.LinkTarget());
    if (!target) {
        // A refused scheme reads as one no program is associated with, as the hyperlink
        // control reports it.
        view_.RefuseLink(
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
            "filename extension.");
        return;
    }
    view_.OpenUrl(*target);
}

}  // namespace quillmar
