#include "app/CQuillmarDlg.h"

#include <utility>

#include "app/TextEncoding.h"
#include "platform/DevicelessPlatform.h"

namespace quillmar {

CQuillmarDlg::CQuillmarDlg(DialogView& view, const Platform& platform, Settings settings)
    : view_(view), platform_(platform), settings_(std::move(settings)) {}

// platform_ is held by value, so the temporary passed here need not outlive the constructor.
CQuillmarDlg::CQuillmarDlg(DialogView& view, Settings settings)
    : CQuillmarDlg(view, DevicelessPlatform(), std::move(settings)) {}

bool CQuillmarDlg::SetFirmwarePath(const std::string& path) {
    view_.SetText(Control::FileName, path);
    return LoadFirmwareFile();
}

bool CQuillmarDlg::LoadFirmwareFile() {
    const std::string path = view_.Text(Control::FileName);
    const LoadResult result = LoadImageFile(path, settings_.keys, image_);
    // Recorded even for an empty file, which changes nothing on screen: a caller asking why
    // this load failed must not be told about the one before it.
    lastLoad_ = result;
    if (result.outcome == LoadOutcome::Empty) {
        return false;  // not even the loaded flag
    }

    const bool good = result.outcome == LoadOutcome::Good;
    image_.SetLoaded(good);
    for (Control caption : {Control::VersionCaption, Control::TypeCaption, Control::MemoCaption}) {
        view_.Show(caption, good);
    }
    if (good) {
        ShowFileInformation();
        ClearFileError();
        if (deviceCount_ == 0) {
            view_.Enable(Control::Update, false);
        } else if (!updateInProgress_) {
            view_.Enable(Control::Update, true);
        }
        return true;
    }

    for (Control value : {Control::VersionValue, Control::TypeValue, Control::MemoValue}) {
        view_.SetText(value, "");
    }
    switch (result.outcome) {
        case LoadOutcome::TooBig:
            ShowFileError(std::string(LoadOutcomeText(result.outcome)), true);
            break;
        case LoadOutcome::FormatError:
            ShowFileError(std::string(LoadOutcomeText(result.outcome)), true,
                          settings_.MissingImageKeysMessage(AcceptedForms::Both));
            break;
        default:
            ShowFileError("", false);
            break;
    }
    view_.Enable(Control::Update, false);
    return false;
}

void CQuillmarDlg::ShowFileInformation() {
    view_.SetText(Control::VersionValue, AnsiToUtf8(image_.VersionText()));
    view_.SetText(Control::TypeValue, AnsiToUtf8(image_.TypeText()));
    view_.SetText(Control::MemoValue, AnsiToUtf8(image_.MemoText()));
}

void CQuillmarDlg::ClearFileError() {
    ShowFileError("", false);
}

// Text and detail are replaced before the control is shown, so an earlier error's wording doesn't
// appear with it. Omitting the detail erases the previous one.
void CQuillmarDlg::ShowFileError(const std::string& text, bool visible, const std::string& detail) {
    view_.SetText(Control::FileError, text);
    view_.SetFileErrorDetail(detail);
    view_.Show(Control::FileError, visible);
}

}  // namespace quillmar
