#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>

#include "CHyperLink.h"
#include "app/CQuillmarDlg.h"
#include "app/DialogView.h"
#include "app/DownloadDialogHost.h"

namespace quillmar::win32 {

// The main window: dialog template 102 with the engine's CQuillmarDlg behind its controls,
// and the system's side of its events (commands, timers, device changes, dropped files).
class QuillmarDialog : public DialogView, public DownloadDialogHost {
public:
    static constexpr UINT kTimerPeriodMs = 500;
    // Timers 1 and 2 belong to the engine; this one asks a device monitor that sends no
    // window messages (the simulated bench's) for its changes.
    static constexpr UINT_PTR kDevicePollTimer = 3;
    // Posted at the end of WM_INITDIALOG: whatever waits for the window to show runs then.
    static constexpr UINT kWindowShown = WM_APP + 1;
    // Posted when a run that held back a close has ended.
    static constexpr UINT kCloseAfterRun = WM_APP + 2;

    QuillmarDialog(const Platform& platform, Settings settings);
    ~QuillmarDialog() override;
    QuillmarDialog(const QuillmarDialog&) = delete;
    QuillmarDialog& operator=(const QuillmarDialog&) = delete;

    // Said once in a box over the window as soon as it shows (a missing key, say).
    void SetStartupMessage(std::string text) { startupMessage_ = std::move(text); }
    // Runs once the window shows, after the start-up box.
    void SetOpenedHook(std::function<void(QuillmarDialog&)> hook) { opened_ = std::move(hook); }

    // The window, modal: returns once it has closed; false when it could not be made (the
    // system's reason is in GetLastError).
    bool RunModal();
    // The window without a loop of its own, for a caller that has one (the tests); Exit
    // destroys it. Null when the template could not be made into a window.
    HWND CreateModeless();

    HWND Window() const { return window_; }
    CQuillmarDlg& Engine() { return engine_; }
    const CHyperLink& NewReleaseLink() const { return link_; }
    WindowIcon CurrentIcon() const { return icon_; }
    bool ClosePending() const { return closePending_; }
    // True once Exit has ended the window (it is then destroyed or leaving its modal loop).
    bool Closed() const { return closed_; }

    // DialogView
    std::string Text(Control control) const override;
    void SetText(Control control, std::string_view text) override;
    bool IsVisible(Control control) const override;
    void Show(Control control, bool visible) override;
    bool IsEnabled(Control control) const override;
    void Enable(Control control, bool enabled) override;
    bool IsChecked(Control control) const override;
    void SetChecked(Control control, bool checked) override;
    void ClearListLines() override;
    void InsertListLine(int position, std::string_view text) override;
    void SelectListLine(int position) override;
    int SelectedListLine() const override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPosition(int position) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    void SetWindowIcon(WindowIcon icon) override;
    void PumpEvents() override;
    void SetFileErrorDetail(std::string_view detail) override;

    // DownloadDialogHost
    void RunDownloadDialog(const DialogFactory& make) override;

private:
    // Counts a run that pumps events, so a close asked for meanwhile waits for its end.
    class RunScope;

    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // None of the messages handled here needs its lParam.
    INT_PTR HandleMessage(UINT message, WPARAM wParam);

    // Brings the controls to their start-up state, lists the devices, asks whether a newer
    // tool exists and starts the timers.
    BOOL OnInitDialog();
    void OnCommand(int id, int notification);
    void OnTimer(UINT_PTR id);
    void OnDeviceChange(WPARAM eventCode);
    void OnDropFiles(HDROP drop);
    bool PaintIconic();
    void OnWindowShown();
    void OnOpen();
    // Exit, Esc and the close box: during a run the window closes once the run has ended.
    void OnCancel();
    void WatchDevices();
    void StopWatching();
    void ShowFileError();
    // The file-information texts that change with the image, each sized to what it shows.
    void FitFileInformation();

    // Whether Windows may end the session now: not while a run is in progress.
    bool OnQueryEndSession();

    HWND Item(Control control) const;
    HICON LoadIcon(WindowIcon icon, int sizeMetric) const;

    CQuillmarDlg engine_;
    HWND window_ = nullptr;
    bool modal_ = false;
    CHyperLink link_;
    WindowIcon icon_ = WindowIcon::Application;
    HDEVNOTIFY deviceNotification_ = nullptr;
    bool pollingDevices_ = false;
    bool settingText_ = false;  // the logic is setting a text: no change notification reaches it
    std::string fileError_;     // the error text 1011 as the logic set it
    std::string fileErrorDetail_;
    std::string startupMessage_;
    std::function<void(QuillmarDialog&)> opened_;
    int runDepth_ = 0;
    bool closePending_ = false;
    bool closed_ = false;
    bool shutdownBlocked_ = false;  // a shutdown block reason is up until the run ends
};

}  // namespace quillmar::win32
