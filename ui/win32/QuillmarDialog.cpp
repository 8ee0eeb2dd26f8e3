#include "QuillmarDialog.h"

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

#include "Boxes.h"
#include "DownloadDialog.h"
#include "FileChooser.h"
#include "app/ApplicationTitle.h"
#include "platform/windows/WindowsDeviceMonitor.h"
#include "platform/windows/WindowsText.h"
#include "resource.h"

namespace quillmar::win32 {
namespace {

// Both ids go to the engine's OnTimer unchanged, so a new value here has to match what the engine
// expects.
constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT_PTR kStatusTimer = 2;

constexpr int kSerialNumberLength = 10;

// Places in the template (dialog units: left, top, width, height).
struct TemplatePlace {
    int x, y, width, height;
};
constexpr TemplatePlace kFileErrorPlace{119, 113, 56, 8};
constexpr TemplatePlace kVersionCaptionPlace{119, 113, 27, 8};
constexpr TemplatePlace kVersionValuePlace{149, 113, 41, 8};
constexpr TemplatePlace kTypeCaptionPlace{195, 113, 20, 8};
constexpr TemplatePlace kTypeValuePlace{217, 113, 70, 8};
constexpr TemplatePlace kMemoCaptionPlace{119, 124, 22, 8};
constexpr TemplatePlace kMemoValuePlace{149, 124, 137, 22};
// The inner edges of the "File Information" group, which the texts that grow with an image
// must stay inside: the memo's right edge and its bottom.
constexpr int kFileInformationRight = 286;
constexpr int kFileInformationBottom = 146;
constexpr int kTextGap = 2;

// A place in pixels, as the dialog manager makes it: position and size each on their own.
RECT PixelArea(HWND dialog, const TemplatePlace& place) {
    RECT area{place.x, place.y, place.width, place.height};
    MapDialogRect(dialog, &area);
    // The right and bottom fields carried width and height, so they are added to the origin here.
    // With a dialog font of 8 by 16 pixels, {119, 113, 56, 8} maps to origin 238, 226 and size
    // 112, 16, which gives right 350 and bottom 242.
    return RECT{area.left, area.top, area.left + area.right, area.top + area.bottom};
}

int PixelsAcross(HWND dialog, int units) {
    RECT area{units, 0, 0, 0};
    MapDialogRect(dialog, &area);
    return area.left;
}

RECT PlaceInDialog(HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Moves a control and has everything it covered before and covers now drawn again. The dialog
// does not clip its children, so the background it paints where a control was may cover a
// neighbour that moved in; pixels copied along with a control may be stale (a text that was cut
// off at its old width).
void Place(HWND control, const RECT& area) {
    const RECT before = PlaceInDialog(control);
    if (EqualRect(&before, &area)) {
        return;
    }
    SetWindowPos(control, nullptr, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    RECT touched;
    UnionRect(&touched, &before, &area);
    RedrawWindow(GetParent(control), &touched, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The width a static control needs to show its text on one line.
int TextWidth(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length == 0) {
        return 0;
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // GetWindowTextLengthW may report more than the text really has, so the string is cut to the
    // count actually copied.
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    HDC context = GetDC(control);
    // The measurement has to use the control's own font; a fresh device context has the system
    // font selected and would give another width. The previous font goes back in before the
    // context is released.
    const HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(context, previous);
    ReleaseDC(control, context);
    return size.cx + 1;  // the last glyph's overhang
}

// The height of one line of a static control's text, as it draws its lines.
int LineHeight(HWND control) {
    HDC context = GetDC(control);
    const HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(context, &metrics);
    SelectObject(context, previous);
    ReleaseDC(control, context);
    return metrics.tmHeight;
}

// A text that fits its place in the template keeps that place; a longer one gets as much
// more width as it needs, at most as far as `right`.
RECT FittedTo(HWND control, RECT area, int right) {
    const int room = right - static_cast<int>(area.left);
    const int templateWidth = static_cast<int>(area.right - area.left);
    const int needed = TextWidth(control);
    if (needed > templateWidth) {
        // In units of one pixel, the file error has a template width of 56 and room of 286 - 119 =
        // 167. A text of 100 gets 100, one of 300 gets 167. The outer max keeps the template width
        // even when the room is smaller than that.
        area.right = area.left + std::max(std::min(needed, room), templateWidth);
    }
    return area;
}

bool IsImageFileName(const std::wstring& path) {
    constexpr std::wstring_view kSuffix = L".bin";
    if (path.size() < kSuffix.size()) {
        return false;
    }
    // The length test above keeps this start iterator from falling before the beginning of the
    // path. Case is folded on both sides, so IMAGE.BIN matches as well.
    return std::equal(kSuffix.begin(), kSuffix.end(), path.end() - kSuffix.size(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

std::string WindowText(HWND window) {
    if (window == nullptr) {
        return {};
    }
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    // A failed or empty read leaves an empty string, not the buffer's padding NULs.
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return Narrow(text);
}

// A line break as static controls draw it.
std::string WithWindowsLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A break that already has its carriage return is left alone: "a\nb" becomes "a\r\nb",
        // while "a\r\nb" stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            result += '\r';
        }
        result += text[i];
    }
    return result;
}

}  // namespace

// Marks a stretch of work during which the window must not close. Scopes nest, because messages
// dispatched by PumpEvents can start a timer tick inside a running update: the depth then goes 1,
// 2, 1, and just the outermost scope's end releases a waiting shutdown or close.
class QuillmarDialog::RunScope {
public:
    explicit RunScope(QuillmarDialog& dialog) : dialog_(dialog) { ++dialog_.runDepth_; }
    ~RunScope() {
        // Depth 1 means the outermost scope is ending, as the count drops further down. The block
        // reason is taken away first, so the system no longer shows it once the run is over.
        if (dialog_.runDepth_ == 1 && dialog_.shutdownBlocked_ && dialog_.window_ != nullptr) {
            ShutdownBlockReasonDestroy(dialog_.window_);
            dialog_.shutdownBlocked_ = false;
        }
        if (--dialog_.runDepth_ == 0 && dialog_.closePending_ && dialog_.window_ != nullptr) {
            // After the handler has returned, so the run's own stack is gone when the window
            // closes.
            PostMessageW(dialog_.window_, kCloseAfterRun, 0, 0);
        }
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    QuillmarDialog& dialog_;
};

QuillmarDialog::QuillmarDialog(const Platform& platform, Settings settings)
    : engine_(*this, platform, std::move(settings)) {}

QuillmarDialog::~QuillmarDialog() {
    if (window_ != nullptr) {
        // A modeless window its owner forgot: it must not call back into a dead object.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        // With the pointer cleared, WM_DESTROY no longer reaches HandleMessage, so the timers and
        // registrations have to be given up here, while window_ is still valid.
        StopWatching();
        DestroyWindow(window_);
    }
}

bool QuillmarDialog::RunModal() {
    // Set before the window exists, because OnCancel picks the way to close from it and messages
    // already arrive inside the call below.
    modal_ = true;
    // The system returns -1 when the dialog could not be created; a dialog that ran ends with
    // IDCANCEL from OnCancel, which counts as success.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_QUILLMAR_DIALOG),
                           nullptr, Procedure, reinterpret_cast<LPARAM>(this)) != -1;
}

HWND QuillmarDialog::CreateModeless() {
    modal_ = false;
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_QUILLMAR_DIALOG),
                              nullptr, Procedure, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK QuillmarDialog::Procedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // The object's pointer arrives with this message. Messages sent earlier in the creation find a
    // null DWLP_USER below and get the default handling. window_ must be set before OnInitDialog,
    // which works on it throughout.
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<QuillmarDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->window_ = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<QuillmarDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    const INT_PTR handled = dialog->HandleMessage(message, wParam);
    // The last message a window receives. Forgetting the handle here keeps the destructor from
    // destroying the window again and makes Item return null from now on.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->window_ = nullptr;
    }
    return handled;
}

INT_PTR QuillmarDialog::HandleMessage(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_TIMER:
            OnTimer(wParam);
            return TRUE;
        case WM_DEVICECHANGE:
            OnDeviceChange(wParam);
            // A dialog procedure's return value just says that the message was handled; the answer
            // for the sender goes through DWLP_MSGRESULT.
            SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_PAINT:
            // FALSE leaves a window that is not minimised to the dialog manager's own painting.
            return PaintIconic() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            // One of the few messages whose answer is the return value itself, so DWLP_MSGRESULT
            // is not used.
            return reinterpret_cast<INT_PTR>(LoadIcon(icon_, SM_CXICON));
        case WM_CLOSE:
            OnCancel();
            return TRUE;
        case WM_QUERYENDSESSION:
            SetWindowLongPtrW(window_, DWLP_MSGRESULT, OnQueryEndSession() ? TRUE : FALSE);
            return TRUE;
        case WM_DESTROY:
            // After OnCancel this is a second call, which finds the flags cleared; it matters when
            // the window is destroyed some other way.
            StopWatching();
            return FALSE;
        case kWindowShown:
            OnWindowShown();
            return TRUE;
        case kCloseAfterRun:
            OnCancel();
            return TRUE;
        default:
            break;
    }
    return FALSE;
}

BOOL QuillmarDialog::OnInitDialog() {
    link_.Attach(window_, IDC_NEW_RELEASE_LINK);
    // The limit applies to typing and pasting; text set by the program is not cut.
    SendDlgItemMessageW(window_, IDC_SERIAL_NUMBER, EM_LIMITTEXT, kSerialNumberLength, 0);
    // The engine sets up the controls before the timers start, so the first tick finds them filled
    // in.
    const ReleaseCheck release = engine_.OpenControls();
    if (release.newer) {
        link_.SetTarget(release.release.url);
        link_.RemoveUnderline();
        ShowWindow(link_.Window(), SW_SHOW);
    } else {
        ShowWindow(link_.Window(), SW_HIDE);
    }

    DragAcceptFiles(window_, TRUE);
    WatchDevices();
    SetTimer(window_, kWatchTimer, kTimerPeriodMs, nullptr);
    SetTimer(window_, kStatusTimer, kTimerPeriodMs, nullptr);
    // Posted, not called, so that no message box opens while the dialog is still being
    // initialised.
    PostMessageW(window_, kWindowShown, 0, 0);
    return TRUE;
}

bool QuillmarDialog::OnQueryEndSession() {
    // A shutdown or log-off in the middle of a run would leave the device half written: it
    // waits, with the reason shown, until the run has ended, as SIGTERM does on Linux.
    if (runDepth_ == 0) {
        return true;
    }
    // The system may ask again during the same run, and a reason already in place is kept. If
    // creating it failed, the flag stays false and the next query tries again; the shutdown is
    // refused in both cases.
    if (!shutdownBlocked_) {
        shutdownBlocked_ =
            ShutdownBlockReasonCreate(window_,
                                      L"Writing firmware into a device. Quillmar ends "
                                      L"once the update has ended.") != FALSE;
    }
    return false;
}

void QuillmarDialog::WatchDevices() {
    DeviceMonitor& monitor = engine_.GetPlatform().deviceMonitor;
    // The monitor's type decides how changes arrive: as WM_DEVICECHANGE for the machine's own
    // devices, or by a poll timer for other monitors.
    if (dynamic_cast<WindowsDeviceMonitor*>(&monitor) != nullptr) {
        // The machine's devices: the system tells this window itself.
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        // The class GUID can stay zero because the flag for all interface classes makes the system
        // ignore it.
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        deviceNotification_ = RegisterDeviceNotificationW(
            window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
        return;
    }
    // A monitor that sends no window messages is asked now and then; asking never blocks.
    pollingDevices_ = SetTimer(window_, kDevicePollTimer, kTimerPeriodMs, nullptr) != 0;
}

// Can be called repeatedly: OnCancel, WM_DESTROY and the destructor all come here. The poll flag
// and the notification handle are reset once released, so neither is released twice.
void QuillmarDialog::StopWatching() {
    if (window_ == nullptr) {
        return;
    }
    KillTimer(window_, kWatchTimer);
    KillTimer(window_, kStatusTimer);
    if (pollingDevices_) {
        KillTimer(window_, kDevicePollTimer);
        pollingDevices_ = false;
    }
    if (deviceNotification_ != nullptr) {
        UnregisterDeviceNotification(deviceNotification_);
        deviceNotification_ = nullptr;
    }
    DragAcceptFiles(window_, FALSE);
}

void QuillmarDialog::OnWindowShown() {
    // A modal dialog shows itself only once its queue has run empty; what follows belongs
    // over the window.
    if (!IsWindowVisible(window_)) {
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
    }
    if (!startupMessage_.empty()) {
        // The field is emptied before the box opens, so the message cannot appear a second time
        // while the box runs its own message loop.
        ShowMessage(std::exchange(startupMessage_, {}), kApplicationTitle, MessageIcon::Warning);
    }
    if (opened_) {
        // The callback is moved out before it runs, so it is called once and stays alive for the
        // whole call even if opened_ is set again meanwhile.
        std::exchange(opened_, {})(*this);
    }
}

void QuillmarDialog::OnCommand(int id, int notification) {
    switch (id) {
        case IDOK:
            // Enter reaches here even while the button is disabled.
            if (IsEnabled(Control::Update)) {
                // Lasts until the engine returns, so a close request arriving during the update is
                // kept for its end.
                const RunScope run(*this);
                engine_.OnUpdate();
            }
            break;
        case IDCANCEL:
            OnCancel();
            break;
        case IDC_FILE_NAME:
            // The edit reports a change for text set by the program too; settingText_ filters
            // those out, so a load from here follows the operator's own editing.
            if (notification == EN_CHANGE && !settingText_) {
                engine_.LoadFirmwareFile();
            }
            break;
        case IDC_OPEN:
            if (notification == BN_CLICKED) {
                OnOpen();
            }
            break;
        case IDC_INCLUDE_COM:
            if (notification == BN_CLICKED) {
                engine_.OnIncludeComPortsClicked();
            }
            break;
        case IDC_DOWNLOAD:
            if (notification == BN_CLICKED) {
                engine_.OnDownloadUpdates(*this);
            }
            break;
        case IDC_SET_SN:
            if (notification == BN_CLICKED) {
                const RunScope run(*this);
                engine_.OnSetSn();
            }
            break;
        default:
            // 1025 and the serial-number edit act through their states alone.
            break;
    }
}

void QuillmarDialog::OnTimer(UINT_PTR id) {
    if (id == kDevicePollTimer) {
        // Handled ahead of the scope below, so a device poll does not count as a run.
        engine_.OnDeviceMonitorReady();
        return;
    }
    if (id == kWatchTimer || id == kStatusTimer) {
        // The completion watch may start a SetSN run from its tick.
        const RunScope run(*this);
        // A tick can arrive while an update is pumping messages; its scope then ends at depth 1,
        // and a pending close still waits for the update.
        engine_.OnTimer(static_cast<int>(id));
        if (id == kWatchTimer) {
            engine_.SayUnopenedDevices();
        }
    }
}

void QuillmarDialog::OnDeviceChange(WPARAM eventCode) {
    if (deviceNotification_ != nullptr) {
        // The machine's monitor heard the same events for callers without a window; this
        // window has them already.
        engine_.GetPlatform().deviceMonitor.TakeChanges();
    }
    // Just the event code goes on; the details that come with the message in lParam are not used.
    engine_.OnDeviceChange(static_cast<std::uint32_t>(eventCode));
}

void QuillmarDialog::OnDropFiles(HDROP drop) {
    std::wstring image;
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    // The first .bin file wins and ends the loop; other dropped files are ignored.
    for (UINT i = 0; i < count && image.empty(); ++i) {
        // Without a buffer the call returns the length excluding the NUL, so the buffer needs one
        // more character.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        if (IsImageFileName(path)) {
            image = std::move(path);
        }
    }
    // Frees the drop's memory, so it comes after the last query and also runs when no image was
    // found. The chosen path is already a copy.
    DragFinish(drop);
    if (!image.empty()) {
        engine_.SetFirmwarePath(Narrow(image));
    }
}

bool QuillmarDialog::PaintIconic() {
    // Returning before BeginPaint leaves the update region untouched for the default painting.
    if (!IsIconic(window_)) {
        return false;
    }
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window_, &paint);
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
    RECT client;
    GetClientRect(window_, &client);
    // Centres the icon, with an odd remainder rounded up: a client width of 37 and an icon of 32
    // give (37 - 32 + 1) / 2 = 3.
    const int left = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int top = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(context, left, top, LoadIcon(icon_, SM_CXICON));
    EndPaint(window_, &paint);
    return true;
}

void QuillmarDialog::OnOpen() {
    // A cancelled chooser gives no value, and the current path stays.
    if (const std::optional<std::string> path = ChooseImageFile(window_)) {
        engine_.SetFirmwarePath(*path);
    }
}

void QuillmarDialog::OnCancel() {
    // The request is remembered, and the outermost RunScope posts kCloseAfterRun, which leads back
    // here at depth 0.
    if (runDepth_ > 0) {
        // The device is never left half-written by the tool's own choice.
        closePending_ = true;
        return;
    }
    // Close requests can come from Esc, WM_CLOSE and the posted message at nearly the same time;
    // closed_ lets the first one through.
    if (closed_ || window_ == nullptr) {
        return;
    }
    closed_ = true;
    StopWatching();
    if (modal_) {
        // EndDialog ends the loop that DialogBoxParamW runs. A modeless dialog has no such loop
        // and would merely be hidden by it, so it is destroyed directly.
        EndDialog(window_, IDCANCEL);
    } else {
        DestroyWindow(window_);
    }
}

HWND QuillmarDialog::Item(Control control) const {
    return window_ == nullptr ? nullptr : GetDlgItem(window_, ControlId(control));
}

HICON QuillmarDialog::LoadIcon(WindowIcon icon, int sizeMetric) const {
    // The one metric serves for both width and height; callers pass the large or the small icon's.
    const int size = GetSystemMetrics(sizeMetric);
    // Shared: the system keeps one copy of each size and frees it with the program.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                         MAKEINTRESOURCEW(static_cast<int>(icon)), IMAGE_ICON, size,
                                         size, LR_SHARED));
}

std::string QuillmarDialog::Text(Control control) const {
    if (control == Control::FileError) {
        // The control itself may also hold the detail line, so reading it back would return more
        // than was set.
        return fileError_;
    }
    return WindowText(Item(control));
}

void QuillmarDialog::SetText(Control control, std::string_view text) {
    if (control == Control::FileError) {
        fileError_ = std::string(text);
        ShowFileError();
        return;
    }
    // The logic runs a text's effect itself (the file box loads its file right after).
    const bool wasSetting = std::exchange(settingText_, true);
    // The edit's change notice is sent before this call returns, so holding the flag across it is
    // enough.
    SetDlgItemTextW(window_, ControlId(control), Widen(text).c_str());
    // The earlier value is restored instead of false, so a nested call does not lift the guard of
    // the outer one.
    settingText_ = wasSetting;
    if (control == Control::VersionValue || control == Control::TypeValue) {
        FitFileInformation();
    }
}

void QuillmarDialog::SetFileErrorDetail(std::string_view detail) {
    fileErrorDetail_ = std::string(detail);
    ShowFileError();
}

void QuillmarDialog::ShowFileError() {
    HWND error = Item(Control::FileError);
    if (error == nullptr) {
        return;
    }
    // The error and its detail are stored apart and joined here, so either can change without
    // losing the other.
    const std::string shown =
        fileErrorDetail_.empty() ? fileError_ : fileError_ + "\r\n" + fileErrorDetail_;
    SetWindowTextW(error, Widen(WithWindowsLineBreaks(shown)).c_str());
    // The captions and values the error covers are hidden while it shows: it may take the
    // group's width, and with a detail line its depth too.
    RECT area = FittedTo(error, PixelArea(window_, kFileErrorPlace),
                         PixelsAcross(window_, kFileInformationRight));
    // With a detail line the area takes the full width up to 286 and the height from 113 down to
    // 146, which is 33 dialog units instead of 8.
    if (!fileErrorDetail_.empty()) {
        area.right = PixelsAcross(window_, kFileInformationRight);
        // A place with just a top value serves to convert one vertical distance to pixels.
        area.bottom = PixelArea(window_, {0, kFileInformationBottom, 0, 0}).top;
    }
    Place(error, area);
}

void QuillmarDialog::FitFileInformation() {
    // Version and type share a line. A type too long for its place moves left with its
    // caption, as far as the version's own text leaves room. One that still does not fit (a
    // type field holds 31 characters) takes a line of its own under the version, and the memo
    // moves down a line.
    HWND version = Item(Control::VersionValue);
    HWND caption = Item(Control::TypeCaption);
    HWND type = Item(Control::TypeValue);
    HWND memoCaption = Item(Control::MemoCaption);
    HWND memo = Item(Control::MemoValue);
    if (version == nullptr || caption == nullptr || type == nullptr || memoCaption == nullptr ||
        memo == nullptr) {
        return;
    }
    const int right = PixelsAcross(window_, kFileInformationRight);
    const int gap = PixelsAcross(window_, kTextGap);
    const RECT versionArea = PixelArea(window_, kVersionValuePlace);
    RECT captionArea = PixelArea(window_, kTypeCaptionPlace);
    RECT typeArea = PixelArea(window_, kTypeValuePlace);
    RECT memoCaptionArea = PixelArea(window_, kMemoCaptionPlace);
    RECT memoArea = PixelArea(window_, kMemoValuePlace);
    const int shortfall = TextWidth(type) - (right - static_cast<int>(typeArea.left));
    const int slack = static_cast<int>(captionArea.left) - gap -
                      (static_cast<int>(versionArea.left) + TextWidth(version));
    if (shortfall <= std::max(0, slack)) {
        const int shift = std::max(0, shortfall);
        OffsetRect(&captionArea, -shift, 0);
        OffsetRect(&typeArea, -shift, 0);
        Place(caption, captionArea);
        // The version's text ends before the caption (the shift leaves it that room); its
        // control ends there too, so that neither draws over the other.
        RECT versionFitted =
            FittedTo(version, versionArea, static_cast<int>(captionArea.left) - gap);
        versionFitted.right = std::min(versionFitted.right, captionArea.left - gap);
        Place(version, versionFitted);
        Place(type, FittedTo(type, typeArea, right));
    } else {
        // One line of text under the other: the memo's own lines are as far apart.
        const int line = LineHeight(type);
        const RECT versionCaptionArea = PixelArea(window_, kVersionCaptionPlace);
        OffsetRect(&captionArea, versionCaptionArea.left - captionArea.left,
                   versionArea.top + line - captionArea.top);
        // Under the version, in the column of the version's and the memo's texts.
        const int left =
            std::max(static_cast<int>(versionArea.left), static_cast<int>(captionArea.right) + gap);
        OffsetRect(&typeArea, left - typeArea.left, captionArea.top - typeArea.top);
        Place(caption, captionArea);
        Place(version, FittedTo(version, versionArea, right));
        Place(type, FittedTo(type, typeArea, right));
        // Whole lines down to the group's edge, so that the last one shown is never cut through.
        const int memoTop = static_cast<int>(captionArea.top) + line;
        const int bottom = PixelArea(window_, {0, kFileInformationBottom, 0, 0}).top;
        const int lines = std::max(1, (bottom - memoTop) / line);
        OffsetRect(&memoCaptionArea, 0, memoTop - memoCaptionArea.top);
        memoArea.top = memoTop;
        memoArea.bottom = memoTop + lines * line;
    }
    Place(memoCaption, memoCaptionArea);
    Place(memo, memoArea);
}

bool QuillmarDialog::IsVisible(Control control) const {
    HWND item = Item(control);
    // Reads the control's own style, because IsWindowVisible also reports false while the dialog
    // itself is still hidden.
    return item != nullptr && (GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) != 0;
}

void QuillmarDialog::Show(Control control, bool visible) {
    if (HWND item = Item(control)) {
        ShowWindow(item, visible ? SW_SHOW : SW_HIDE);
    }
}

bool QuillmarDialog::IsEnabled(Control control) const {
    HWND item = Item(control);
    // A control that does not exist counts as disabled, which also keeps Enter from starting an
    // update.
    return item != nullptr && IsWindowEnabled(item) != FALSE;
}

void QuillmarDialog::Enable(Control control, bool enabled) {
    if (HWND item = Item(control)) {
        EnableWindow(item, enabled ? TRUE : FALSE);
    }
}

bool QuillmarDialog::IsChecked(Control control) const {
    return window_ != nullptr && IsDlgButtonChecked(window_, ControlId(control)) == BST_CHECKED;
}

void QuillmarDialog::SetChecked(Control control, bool checked) {
    if (window_ != nullptr) {
        CheckDlgButton(window_, ControlId(control), checked ? BST_CHECKED : BST_UNCHECKED);
    }
}

void QuillmarDialog::ClearListLines() {
    SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_RESETCONTENT, 0, 0);
}

void QuillmarDialog::InsertListLine(int position, std::string_view text) {
    // Inserted lines keep their place; the list box's sorted style applies to adding only.
    const auto count =
        static_cast<int>(SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_GETCOUNT, 0, 0));
    // The list box takes -1 as the end. With 3 lines, positions 0 to 3 are used as given, while 4
    // or -2 turn into -1 and append.
    const int at = position < 0 || position > count ? -1 : position;
    const std::wstring line = Widen(text);
    SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_INSERTSTRING, static_cast<WPARAM>(at),
                        reinterpret_cast<LPARAM>(line.c_str()));
}

void QuillmarDialog::SelectListLine(int position) {
    // A position of -1 clears the selection.
    SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

int QuillmarDialog::SelectedListLine() const {
    const LRESULT selected = SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_GETCURSEL, 0, 0);
    // LB_ERR is the list box's answer when no line is selected.
    return selected == LB_ERR ? -1 : static_cast<int>(selected);
}

void QuillmarDialog::SetProgressRange(int lower, int upper) {
    // This message takes full 32-bit limits, where PBM_SETRANGE packs both into 16 bits each.
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE32, static_cast<WPARAM>(lower),
                        static_cast<LPARAM>(upper));
}

void QuillmarDialog::SetProgressPosition(int position) {
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void QuillmarDialog::ShowMessage(std::string_view text, std::string_view caption,
                                 MessageIcon icon) {
    ShowBox(window_, text, caption, MB_OK | BoxIcon(icon));
}

void QuillmarDialog::SetWindowIcon(WindowIcon icon) {
    // Kept even without a window, since PaintIconic and the drag icon load whatever was set last.
    icon_ = icon;
    if (window_ == nullptr) {
        return;
    }
    SendMessageW(window_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIcon(icon, SM_CXICON)));
    SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(LoadIcon(icon, SM_CXSMICON)));
    // A minimised window draws icon_ itself, so it has to be repainted to show the new one.
    if (IsIconic(window_)) {
        InvalidateRect(window_, nullptr, TRUE);
    }
}

void QuillmarDialog::PumpEvents() {
    MSG message;
    // No window filter, so messages for the thread's other windows are dispatched too.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that owns the program's end.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Peeking further would take the quit message just posted out again and post it anew
            // without end.
            return;
        }
        // Gives Tab, Enter and Esc their dialog meaning. The handle is tested on each round
        // because a dispatched message may have destroyed the window.
        if (window_ != nullptr && IsDialogMessageW(window_, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void QuillmarDialog::RunDownloadDialog(const DialogFactory& make) {
    // The qualifier selects the free function; the bare name would find this member instead.
    win32::RunDownloadDialog(window_, make);
}

}  // namespace quillmar::win32
