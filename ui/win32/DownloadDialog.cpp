/*
 * Runs the modal download dialog and serves as the view its logic works through. Run opens the
 * template, Procedure routes messages to the object, and OnInitDialog builds the logic from the
 * caller's factory. Clicks and list changes go to the logic, which reads and changes the controls
 * through the methods here. Two flags guard against re-entry: downloading_ holds off commands
 * while a download runs, and changingList_ keeps the dialog's own list changes from reaching the
 * logic as the operator's.
 */
#include "DownloadDialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Boxes.h"
#include "app/CDownLoad.h"
#include "app/ScopedFlag.h"
#include "platform/windows/WindowsText.h"
#include "resource.h"

namespace quillmar::win32 {
namespace {

// Posted at the end of WM_INITDIALOG: by the time it arrives the dialog is up and modal.
constexpr UINT kOpened = WM_APP + 2;

// Gives the chosen path, or nothing when the call returns false, which covers Cancel as well as an
// error.
std::optional<std::string> ShowSaveAsDialog(HWND owner, const SaveAsRequest& request) {
    const std::wstring filter = WindowsFileFilter(request.filter);
    const std::wstring extension = Widen(request.defaultExtension);
    // The chooser reads the suggested name from this buffer and writes the result back into it. It
    // holds 1040 characters, of which the name may fill 1039, so a terminating zero remains.
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    const std::wstring suggested = Widen(request.suggestedName);
    std::copy_n(suggested.begin(), std::min(suggested.size(), path.size() - 1), path.begin());

    OPENFILENAMEW chooser{};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = owner;
    chooser.lpstrFilter = filter.c_str();
    chooser.lpstrFile = path.data();
    chooser.nMaxFile = static_cast<DWORD>(path.size());
    // With a null extension the chooser appends none to a name typed without one.
    chooser.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    chooser.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameW(&chooser)) {
        return std::nullopt;
    }
    return Narrow(path.data());
}

// Empty until SetSaveAsChooser fills it; while it is empty, ChooseSaveAsPath opens the system's
// dialog.
DownloadDialog::SaveAsChooser& CurrentChooser() {
    static DownloadDialog::SaveAsChooser chooser;
    return chooser;
}

DownloadDialog::OpenedHook& CurrentOpenedHook() {
    static DownloadDialog::OpenedHook hook;
    return hook;
}

}  // namespace

// The system expects descriptions and patterns that each end in a zero, with one more zero after
// the last. "Images|*.bin||" has both after the replacement and gets nothing added, "Images|*.bin"
// gets two, and an empty text becomes two zeros.
std::wstring WindowsFileFilter(std::string_view filter) {
    std::wstring converted = Widen(filter);
    std::replace(converted.begin(), converted.end(), L'|', L'\0');
    // Whatever the text ends with, the list ends with an empty entry.
    while (converted.size() < 2 || converted[converted.size() - 1] != L'\0' ||
           converted[converted.size() - 2] != L'\0') {
        converted.push_back(L'\0');
    }
    return converted;
}

// Hands back the former chooser so that the caller can restore it; an empty one brings back the
// system's dialog.
DownloadDialog::SaveAsChooser DownloadDialog::SetSaveAsChooser(SaveAsChooser chooser) {
    return std::exchange(CurrentChooser(), std::move(chooser));
}

DownloadDialog::OpenedHook DownloadDialog::SetOpenedHook(OpenedHook hook) {
    return std::exchange(CurrentOpenedHook(), std::move(hook));
}

DownloadDialog::DownloadDialog() = default;
DownloadDialog::~DownloadDialog() = default;

// Blocks until the dialog has closed and returns the value given to the system's EndDialog, or
// DialogBoxParamW's own failure value when no dialog could be opened.
INT_PTR DownloadDialog::Run(HWND owner, const DownloadDialogHost::DialogFactory& make) {
    // The list view and the tool tips are common controls: their classes must be there
    // before the template names them.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&classes);
    // Keeping only the address is enough, because DialogBoxParamW returns after the dialog has
    // closed and `make` lives at least that long.
    make_ = &make;
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DOWNLOAD), owner,
                        &DownloadDialog::Procedure, reinterpret_cast<LPARAM>(this));
    make_ = nullptr;
    // Dropped with the window it worked on, so that another Run cannot meet the logic of an
    // earlier one.
    logic_.reset();
    window_ = nullptr;
    return result;
}

INT_PTR CALLBACK DownloadDialog::Procedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // The object's address arrives in lParam of this message and is stored for the later ones.
    // Messages that come earlier, such as WM_SETFONT, find null there and are left to the dialog
    // manager.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return reinterpret_cast<DownloadDialog*>(lParam)->OnInitDialog(window);
    }
    auto* self = reinterpret_cast<DownloadDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            self->OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
            if (header.idFrom == static_cast<UINT_PTR>(DownloadControl::FileList)) {
                self->OnListNotification(header);
                // A dialog procedure's return value only says whether the message was handled; the
                // answer to the notification itself travels in DWLP_MSGRESULT.
                SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        }
        case kOpened:
            // The dialog manager shows a dialog once its first messages are handled; by now
            // it would have.
            if (!IsWindowVisible(window)) {
                ShowWindow(window, SW_SHOWNORMAL);
                UpdateWindow(window);
            }
            // The hook gets the dialog while it is open, so it can work the controls as an
            // operator would.
            if (CurrentOpenedHook()) {
                CurrentOpenedHook()(*self);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL DownloadDialog::OnInitDialog(HWND window) {
    window_ = window;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const std::pair<WPARAM, int> icons[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
    for (const auto& [which, metric] : icons) {
        const int pixels = GetSystemMetrics(metric);
        // A shared icon stays the system's, so nothing here has to destroy it. Each size is loaded
        // at the pixel count the system reports for it.
        const HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, pixels,
                                       pixels, LR_SHARED);
        SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
    // The controls are attached before the logic is built, since its OnInitDialog may already use
    // the list and the link.
    list_.Attach(window, IDC_FILE_LIST);
    link_.Attach(window, IDC_RELEASE_NOTES_LINK);
    // The handler looks at logic_ when the click comes, so it can be set before the logic exists.
    link_.SetClickHandler([this] {
        if (logic_ != nullptr) {
            logic_->OnReleaseNotesClicked();
        }
    });
    SendMessageW(list_.Window(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
    if (make_ != nullptr && *make_) {
        logic_ = (*make_)(*this);
    }
    if (logic_ != nullptr) {
        logic_->OnInitDialog();
    }
    PostMessageW(window, kOpened, 0, 0);
    // TRUE leaves it to the dialog manager to give the first control the focus.
    return TRUE;
}

void DownloadDialog::OnCommand(int id, int code) {
    // Enter and Esc arrive with code 0, which is also the value of BN_CLICKED, so they pass along
    // with real clicks. Notifications with other codes, such as changes in an edit box, end here.
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
        case IDOK:
            // Enter reaches the dialog as IDOK even while the button is disabled.
            if (logic_ != nullptr && !downloading_ && IsEnabled(DownloadControl::Download)) {
                // While the flag is up, Download, Browse and Cancel do nothing. The close box
                // comes in as IDCANCEL, so the dialog cannot close under a running download.
                const ScopedFlag busy(downloading_);
                logic_->OnDownload();
            }
            break;
        case IDC_BROWSE:
            if (logic_ != nullptr && !downloading_) {
                logic_->OnBrowseSaveAs();
            }
            break;
        case IDCANCEL:
            if (!downloading_) {
                ::EndDialog(window_, IDCANCEL);
            }
            break;
        default:
            break;
    }
}

void DownloadDialog::OnListNotification(const NMHDR& header) {
    // Changes made through InsertRow, SetCell and SelectRow arrive while changingList_ is set and
    // are dropped.
    if (header.code != LVN_ITEMCHANGED || changingList_ || logic_ == nullptr) {
        return;
    }
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if ((change.uChanged & LVIF_STATE) == 0) {
        return;
    }
    // The masked state is 0 when a row has lost both selection and focus, and non-zero when it has
    // either. Moving to another row can bring one notification of each kind.
    logic_->OnListItemChanged(change.uNewState & (LVIS_SELECTED | LVIS_FOCUSED));
}

// The values of DownloadControl are the control identifiers of the template, so a cast is enough
// to find the window.
HWND DownloadDialog::Control(DownloadControl control) const {
    return GetDlgItem(window_, static_cast<int>(control));
}

std::string DownloadDialog::Text(DownloadControl control) const {
    const HWND item = Control(control);
    // One place more than the text for the terminator. The length reported beforehand can be
    // larger than the text, so the string is then cut to what was really copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void DownloadDialog::SetText(DownloadControl control, std::string_view text) {
    SetWindowTextW(Control(control), Widen(text).c_str());
}

bool DownloadDialog::IsVisible(DownloadControl control) const {
    // Reads the control's own style bit. IsWindowVisible would also say no while the dialog itself
    // is still hidden, as it is during WM_INITDIALOG.
    return (GetWindowLongPtrW(Control(control), GWL_STYLE) & WS_VISIBLE) != 0;
}

void DownloadDialog::Show(DownloadControl control, bool visible) {
    ShowWindow(Control(control), visible ? SW_SHOW : SW_HIDE);
}

bool DownloadDialog::IsEnabled(DownloadControl control) const {
    return IsWindowEnabled(Control(control)) != FALSE;
}

void DownloadDialog::Enable(DownloadControl control, bool enabled) {
    const HWND item = Control(control);
    EnableWindow(item, enabled ? TRUE : FALSE);
    // A disabled button that had the focus leaves the dialog without one; the keyboard comes
    // back with the button.
    if (enabled && GetFocus() == nullptr && GetActiveWindow() == window_) {
        // Unlike a bare SetFocus, this message also keeps the dialog's default button up to date.
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
    }
}

void DownloadDialog::InsertColumn(int column, std::string_view heading, int widthPixels) {
    // The structure wants a writable pointer, so the heading needs a local string that lives until
    // the message returns.
    std::wstring text = Widen(heading);
    LVCOLUMNW description{};
    description.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    description.fmt = LVCFMT_LEFT;
    description.cx = widthPixels;
    description.pszText = text.data();
    description.iSubItem = column;
    SendMessageW(list_.Window(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&description));
}

void DownloadDialog::InsertRow(int row, std::string_view firstColumn) {
    // Notifications sent during the insertion come back to OnListNotification before the call
    // returns, and the flag makes it ignore them.
    const ScopedFlag quiet(changingList_);
    std::wstring text = Widen(firstColumn);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = text.data();
    SendMessageW(list_.Window(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void DownloadDialog::SetCell(int row, int column, std::string_view text) {
    const ScopedFlag quiet(changingList_);
    std::wstring wide = Widen(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    SendMessageW(list_.Window(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

std::string DownloadDialog::Cell(int row, int column) const {
    // The list says only how much it copied: grow the buffer until the text fits.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const auto copied = static_cast<std::size_t>(SendMessageW(list_.Window(), LVM_GETITEMTEXTW,
                                                                  static_cast<WPARAM>(row),
                                                                  reinterpret_cast<LPARAM>(&item)));
        // A copy that fills the buffer may have been cut short. With 256 places, 254 characters
        // are accepted and 255 are not; the buffer then grows to 1024, 4096, 16384 and 65536,
        // where whatever was copied is returned.
        if (copied + 1 < buffer.size() || buffer.size() >= 65536) {
            // The list may point pszText at a text of its own instead of filling the buffer, so
            // the result is read through the item.
            return Narrow(std::wstring_view(item.pszText, copied));
        }
        buffer.resize(buffer.size() * 4);
    }
}

int DownloadDialog::RowCount() const {
    return static_cast<int>(SendMessageW(list_.Window(), LVM_GETITEMCOUNT, 0, 0));
}

void DownloadDialog::SelectRow(int row) {
    const ScopedFlag quiet(changingList_);
    LVITEMW item{};
    // The mask names the bits to change, so the row's other states stay as they are.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_.Window(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    // FALSE asks for the whole row: one that is only partly in view is scrolled too.
    SendMessageW(list_.Window(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

int DownloadDialog::SelectedRow() const {
    // The search begins after row -1 and so includes row 0. The result is -1 when no row is
    // selected.
    return static_cast<int>(SendMessageW(list_.Window(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                         MAKELPARAM(LVNI_SELECTED, 0)));
}

void DownloadDialog::SetLinkTarget(std::string_view target) {
    link_.SetTarget(std::string(target));
}

std::string DownloadDialog::LinkTarget() const {
    return link_.Target();
}

void DownloadDialog::SetLinkUnderline(bool underline) {
    link_.SetUnderline(underline);
}

void DownloadDialog::OpenUrl(const std::string& url) {
    link_.Open(url);
}

void DownloadDialog::RefuseLink(std::string_view text) {
    link_.Refuse(std::string(text));
}

// An installed chooser replaces the system's dialog entirely and gets the same owner and request.
std::optional<std::string> DownloadDialog::ChooseSaveAsPath(const SaveAsRequest& request) {
    return CurrentChooser() ? CurrentChooser()(window_, request)
                            : ShowSaveAsDialog(window_, request);
}

void DownloadDialog::ShowMessage(std::string_view text, std::string_view caption,
                                 MessageIcon icon) {
    ShowBox(window_, text, caption, MB_OK | BoxIcon(icon));
}

// Both numbers go unused; the call only serves as a regular moment for repainting.
void DownloadDialog::ShowDownloadProgress(std::uint64_t, std::uint64_t) {
    // The download runs on this thread: let the windows repaint, but take no input, so that
    // nothing else starts until it has ended.
    UpdateWindow(window_);
    MSG message;
    // Taking WM_PAINT alone leaves clicks and keys in the queue. The limit of 64 matters because a
    // window that does not validate its area gets the message again and again, which would
    // otherwise hold up the download for good.
    for (int pending = 0;
         pending < 64 && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE);
         ++pending) {
        DispatchMessageW(&message);
    }
}

// Ends the modal loop that Run is waiting in; the leading colons at the call pick the system's
// function instead of this method.
void DownloadDialog::EndDialog(DialogResult result) {
    ::EndDialog(window_, result == DialogResult::Confirmed ? IDOK : IDCANCEL);
}

void RunDownloadDialog(HWND owner, const DownloadDialogHost::DialogFactory& make) {
    DownloadDialog dialog;
    dialog.Run(owner, make);
}

}  // namespace quillmar::win32
