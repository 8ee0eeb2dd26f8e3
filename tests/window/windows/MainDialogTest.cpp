#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "Boxes.h"
#include "FileChooser.h"
#include "QuillmarDialog.h"
#include "image/ImagePacker.h"
#include "platform/AccessHint.h"
#include "platform/SystemClock.h"
#include "platform/windows/WindowsText.h"
#include "resource.h"
#include "settings/Settings.h"
#include "sim/DemoBench.h"
#include "sim/DemoCatalogue.h"
#include "sim/SimSerialBootloader.h"
#include "support/TestFiles.h"

using namespace quillmar;
using namespace quillmar::win32;

namespace {

// The macro and the literal are joined at compile time into one path in the source tree, so a
// change to the packaged demo settings also changes what these tests run with.
const std::string kDemoSettings = QUILLMAR_SOURCE_DIR "/packaging/demo/quillmar-demo.ini";

// Answers every message box with OK (boxes never wait for anybody here), after recording it
// and letting `inspect` look at the world while it is up.
class BoxRecorder {
public:
    // The box is recorded before `inspect` runs, so the hook already finds it in `boxes`. The
    // lambda holds `this`, which is why a recorder cannot be copied.
    BoxRecorder() {
        previous_ = SetBoxAnswer([this](const BoxRequest& box) {
            boxes.push_back(box);
            if (inspect) {
                inspect(box);
            }
            return IDOK;
        });
    }
    // Puts back the answer that was in force at construction, so recorders that overlap have to
    // end in the reverse order of their start.
    ~BoxRecorder() { SetBoxAnswer(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<BoxRequest> boxes;
    // Empty unless a test sets it. It runs while the code that raised the box still waits for the
    // answer, so messages sent from here arrive in the middle of that code.
    std::function<void(const BoxRequest&)> inspect;

private:
    BoxAnswer previous_;
};

// The window with a record of the texts the engine shows.
class RecordingDialog : public QuillmarDialog {
public:
    using QuillmarDialog::QuillmarDialog;

    // The text is recorded and `onStatus` called before the base class shows it, so during the
    // hook the control still holds the former text. Version texts are counted per write, whether
    // or not the text differs or is empty.
    void SetText(Control control, std::string_view text) override {
        if (control == Control::StatusText) {
            statusTexts.emplace_back(text);
            if (onStatus) {
                onStatus(text);
            }
        }
        if (control == Control::VersionValue) {
            ++versionTextsSet;
        }
        QuillmarDialog::SetText(control, text);
    }

    std::vector<std::string> statusTexts;
    // Tells one load of a file from two. A test sets it to zero just before the action it wants to
    // count, because earlier loads have raised it too.
    int versionTextsSet = 0;
    // Runs inside the engine whenever the status text changes: what the window would handle
    // in the middle of a run while that run pumps its events.
    std::function<void(std::string_view)> onStatus;
};

// Counts up from the seed and wraps after 255: Body(2000, 5) is 5, 6 and so on to 255, then 0, 1
// and on. Different seeds and lengths keep two images apart when the received bytes are compared.
std::vector<std::uint8_t> Body(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> body(length);
    std::iota(body.begin(), body.end(), seed);
    return body;
}

// Packed with the keys of the given settings, so a dialog can read the image only if it holds the
// same keys. The & in the memo has to come back unchanged in the control's text.
std::vector<std::uint8_t> Image(const Settings& settings, const std::vector<std::uint8_t>& body,
                                std::uint8_t deviceType, const char* version,
                                const char* type = "Demo type") {
    ImageHeaderFields fields;
    fields.version = version;
    fields.type = type;
    fields.memo = "Demo memo & text";
    fields.deviceType = deviceType;
    return PackImage(fields, body, ImageForm::WholeFileTripleDes, settings.keys);
}

std::string ItemText(HWND dialog, int id) {
    // Room for 1023 characters and the terminator; a longer text is cut, not reported.
    wchar_t text[1024] = {};
    GetDlgItemTextW(dialog, id, text, static_cast<int>(std::size(text)));
    return Narrow(text);
}

// Looks at the control's own style bit. IsWindowVisible would also ask whether the dialog is
// shown, and the tests want the control's state alone.
bool ItemVisible(HWND dialog, int id) {
    return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

int ListCount(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageW(dialog, IDC_DEVICE_LIST, LB_GETCOUNT, 0, 0));
}

// A control's place in the dialog's client area, in pixels.
RECT ItemArea(HWND dialog, int id) {
    RECT area;
    GetWindowRect(GetDlgItem(dialog, id), &area);
    // Both corners are mapped from screen to client coordinates in one call, the rectangle being
    // read as two points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Where the dialog manager puts a control of the template: position and size, each turned
// from dialog units into pixels on its own.
RECT TemplateArea(HWND dialog, int x, int y, int width, int height) {
    // Width and height stand in for the far corner so that they are rounded apart from the
    // position. With a horizontal base unit of 6, x 7 and width 141 become 11 and 212 and end at
    // 223, whereas mapping the corner 148 would give 222.
    RECT area{x, y, width, height};
    MapDialogRect(dialog, &area);
    return RECT{area.left, area.top, area.left + area.right, area.top + area.bottom};
}

// The width of a control's text in its own font.
int TextWidth(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    const std::wstring text = Widen(ItemText(dialog, id));
    HDC context = GetDC(control);
    // A context from GetDC starts with the system's default font, so the control's font must be
    // selected for the measure to match what is drawn. The former font goes back in before the
    // context is released.
    const HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(context, previous);
    ReleaseDC(control, context);
    return size.cx;
}

// A picture in memory that GDI draws into, compatible with `window`'s screen.
class Picture {
public:
    Picture(HWND window, int width, int height) : width_(width) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = -height;  // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        HDC screen = GetDC(window);
        context_ = CreateCompatibleDC(screen);
        bitmap_ = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits_, nullptr, 0);
        ReleaseDC(window, screen);
        previous_ = SelectObject(context_, bitmap_);
        count_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    ~Picture() {
        SelectObject(context_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(context_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    HDC Context() const { return context_; }
    std::uint32_t* Bits() const { return static_cast<std::uint32_t*>(bits_); }
    std::vector<std::uint32_t> Pixels() const {
        GdiFlush();
        return {Bits(), Bits() + count_};
    }

    // Which columns hold ink: '#' where one pixel is dark, '.' where none is.
    std::string InkColumns() const {
        const std::vector<std::uint32_t> pixels = Pixels();
        std::string columns(static_cast<std::size_t>(width_), '.');
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::uint32_t pixel = pixels[i];
            if ((pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF) < 3 * 0x80) {
                columns[i % columns.size()] = '#';
            }
        }
        return columns;
    }

private:
    int width_;
    std::size_t count_ = 0;
    HDC context_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

// `area` of a window's client area, as the screen shows it now.
std::unique_ptr<Picture> Shown(HWND window, const RECT& area) {
    auto picture =
        std::make_unique<Picture>(window, area.right - area.left, area.bottom - area.top);
    HDC screen = GetDC(window);
    BitBlt(picture->Context(), 0, 0, area.right - area.left, area.bottom - area.top, screen,
           area.left, area.top, SRCCOPY);
    ReleaseDC(window, screen);
    return picture;
}

// A control's whole text drawn afresh on one line from its left edge, in its font, on the
// background the screen shows at its corner.
std::unique_ptr<Picture> WholeText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    const RECT area = ItemArea(dialog, id);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const std::uint32_t background =
        Shown(dialog, RECT{area.left, area.top, area.left + 1, area.top + 1})->Pixels()[0];
    auto picture = std::make_unique<Picture>(dialog, width, height);
    std::fill_n(picture->Bits(), static_cast<std::size_t>(width) * height, background);
    HDC context = picture->Context();
    const HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
    const std::wstring text = Widen(ItemText(dialog, id));
    RECT inside{0, 0, 4 * width, height};
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &inside,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(context, previous);
    return picture;
}

bool Overlap(const RECT& a, const RECT& b) {
    RECT common;
    return IntersectRect(&common, &a, &b) != FALSE;
}

// An HDROP as the shell hands it over: the wide names one after the other, then an empty one.
HDROP Drop(const std::vector<std::string>& files) {
    // Two files a and b give a, null, b, null and one more null; that empty name ends the list.
    std::wstring names;
    for (const std::string& file : files) {
        names += Widen(file);
        names += L'\0';
    }
    names += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    // GHND is movable and zeroed memory, so the drop point and the fields not set below are zero.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // The names start right behind the structure; the offset is counted in bytes from its
    // beginning.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(),
           names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    // By the shell's convention the window that receives WM_DROPFILES frees this memory with
    // DragFinish, so the tests do not free it.
    return static_cast<HDROP>(memory);
}

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The catalogue is made with the keys of settings_, and the settings go through
        // UseDemoCatalogue before the dialog is built from them. The bench was already built from
        // the settings as loaded.
        catalogue_ = std::make_unique<sim::DemoCatalogue>(settings_.keys);
        sim::UseDemoCatalogue(settings_, *catalogue_);
        dialog_ = std::make_unique<RecordingDialog>(bench_.Get(), settings_);
        window_ = dialog_->CreateModeless();
        ASSERT_NE(window_, nullptr) << SystemErrorText(GetLastError());
        ShowWindow(window_, SW_SHOW);
        // Whatever start-up has posted is handled here, so a test begins with a settled window.
        dialog_->PumpEvents();
    }

    void TearDown() override {
        // The window goes first, then the thread's queue is emptied, because the tests share that
        // queue and a leftover message, a quit message included, would reach the next one.
        dialog_.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }

    std::string WriteImage(const std::string& name, const std::vector<std::uint8_t>& body,
                           std::uint8_t deviceType, const char* version) {
        const std::string path = folder_.File(name);
        quillmar::testing::WriteFile(path, Image(settings_, body, deviceType, version));
        return path;
    }

    // Selects the device line whose port text does (or does not) begin with "HID", by message.
    bool SelectDevice(bool hid) {
        // LB_SETCURSEL does not notify the dialog of a new selection, so a run started afterwards
        // has to read the list box itself. The answer is false when no row fits, and callers
        // assert on it.
        const CQuillmarDlg& engine = dialog_->Engine();
        for (int row = 0; row < engine.DeviceCount(); ++row) {
            const bool isHid =
                engine.DeviceRows()[static_cast<std::size_t>(row)].portText.rfind("HID", 0) == 0;
            if (isHid == hid) {
                SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_SETCURSEL,
                                    static_cast<WPARAM>(row), 0);
                return true;
            }
        }
        return false;
    }

    // BM_CLICK is handled to the end before this returns. A click on Update therefore comes back
    // after the whole run, with its boxes answered.
    void Click(int id) { SendDlgItemMessageW(window_, id, BM_CLICK, 0, 0); }

    // Ticks of the engine's two timers, one timer period apart as the system sends them, with
    // the window's other messages (the device monitor's poll among them) between, until `done`
    // or a charger would long have been back from its restart.
    bool TickUntil(const std::function<bool()>& done) {
        for (int tick = 0; tick < 40 && !done(); ++tick) {
            SendMessageW(window_, WM_TIMER, 1, 0);
            SendMessageW(window_, WM_TIMER, 2, 0);
            if (!done()) {
                Sleep(500);
                dialog_->PumpEvents();
            }
        }
        return done();
    }

    Settings settings_ = Settings::Load(kDemoSettings);
    sim::DemoBench bench_{settings_};
    std::unique_ptr<sim::DemoCatalogue> catalogue_;
    quillmar::testing::TempDir folder_;
    BoxRecorder boxes_;
    std::unique_ptr<RecordingDialog> dialog_;
    HWND window_ = nullptr;
};

TEST_F(MainDialogTest, EveryControlOfTheTemplateStartsAsTheTemplateAndStartUpLeaveIt) {
    struct Row {
        int id;
        const wchar_t* windowClass;
        const char* text;
        bool visible;
        int x, y, width, height;  // dialog units
    };
    // The texts and visibility are those after start-up, not just those of the template; the
    // places are the template's own, in dialog units.
    const Row rows[] = {
        {IDOK, L"Button", "&Update...", true, 183, 168, 50, 16},
        {IDCANCEL, L"Button", "&Exit", true, 242, 168, 50, 16},
        {1002, L"Edit", "", true, 102, 65, 157, 13},
        {1003, L"Button", "&Open...", true, 261, 65, 29, 14},
        {1004, L"ListBox", "", true, 96, 17, 201, 30},
        {1005, PROGRESS_CLASSW, "", false, 6, 168, 140, 16},
        {1015, L"Static", "Updating...", false, 7, 158, 141, 8},
        {1006, L"Button", "Include COMx Port", true, 152, 7, 76, 10},
        {1013, L"Static", "Version:", false, 119, 113, 27, 8},
        {1012, L"Static", "Memo:", false, 119, 124, 22, 8},
        {1009, L"Static", "", true, 217, 113, 70, 8},
        {1008, L"Static", "", true, 149, 113, 41, 8},
        {1014, L"Static", "Type:", false, 195, 113, 20, 8},
        {1010, L"Static", "", true, 149, 124, 137, 22},
        {1011, L"Static", "", false, 119, 113, 56, 8},
        {1016, L"Button", "&Download...", true, 102, 81, 54, 14},
        // The demo catalogue announces a release newer than the tool.
        {1023, L"Static", "Please download the newly released version", true, 152, 156, 142, 8},
        {1025, L"Button", "", false, 163, 85, 11, 10},
        {1026, L"Edit", "", false, 176, 83, 49, 14},
        {1027, L"Button", "SetSN", false, 247, 83, 43, 14},
        {1028, L"Button", "", false, 236, 85, 11, 10},
        {1029, L"Button", "Auto", false, 152, 171, 28, 10},
        {1030, L"Button", "Server", false, 253, 7, 37, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        HWND item = GetDlgItem(window_, row.id);
        ASSERT_NE(item, nullptr);
        wchar_t windowClass[64] = {};
        GetClassNameW(item, windowClass, static_cast<int>(std::size(windowClass)));
        // Windows treats class names without regard to case, and so does this comparison.
        EXPECT_EQ(lstrcmpiW(windowClass, row.windowClass), 0) << Narrow(windowClass);
        EXPECT_EQ(ItemText(window_, row.id), row.text);
        EXPECT_EQ(ItemVisible(window_, row.id), row.visible);
        const RECT expected = TemplateArea(window_, row.x, row.y, row.width, row.height);
        const RECT actual = ItemArea(window_, row.id);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        if (row.id != IDC_NEW_RELEASE_LINK) {  // the link takes the size of its text
            EXPECT_EQ(actual.right, expected.right);
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
        // The view makes this a comparison of characters; two pointers to equal literals need not
        // be equal.
        if (row.windowClass == std::wstring_view(L"Button")) {
            EXPECT_EQ(IsDlgButtonChecked(window_, row.id), BST_UNCHECKED);
        }
    }
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, IDOK)));
    // Update is a plain push button, as the window table has it.
    EXPECT_EQ(GetWindowLongW(GetDlgItem(window_, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // The picture is drawn at its own size, never stretched to the template's area.
    HWND picture = nullptr;
    // The picture is searched for by its style, as the table above has no id for it. Should
    // several children match, the last in z-order is used.
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
            picture = child;
        }
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(GetWindowLongW(picture, GWL_STYLE) & SS_REALSIZECONTROL, 0);
    BITMAP bitmap{};
    ASSERT_NE(
        GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)),
                   sizeof bitmap, &bitmap),
        0);
    // The control takes the bitmap's size, inside or outside its sunken edge.
    RECT inner{};
    RECT outer{};
    GetClientRect(picture, &inner);
    GetWindowRect(picture, &outer);
    const SIZE size{bitmap.bmWidth, bitmap.bmHeight};
    EXPECT_TRUE((inner.right - inner.left == size.cx && inner.bottom - inner.top == size.cy) ||
                (outer.right - outer.left == size.cx && outer.bottom - outer.top == size.cy))
        << size.cx << "x" << size.cy << " in " << outer.right - outer.left << "x"
        << outer.bottom - outer.top;

    wchar_t caption[64] = {};
    GetWindowTextW(window_, caption, static_cast<int>(std::size(caption)));
    EXPECT_EQ(Narrow(caption), "Tarvo Quillmar (Ver2.6)");
    EXPECT_EQ(dialog_->CurrentIcon(), WindowIcon::Application);
    EXPECT_NE(SendMessageW(window_, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(window_, WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ(dialog_->NewReleaseLink().Target(), catalogue_->WebAddress());
    EXPECT_FALSE(dialog_->NewReleaseLink().Underlined());
    EXPECT_EQ(SendDlgItemMessageW(window_, IDC_SERIAL_NUMBER, EM_GETLIMITTEXT, 0, 0), 10);
    // The simulated charger and ESC, the first line selected.
    EXPECT_EQ(ListCount(window_), 2);
    EXPECT_EQ(SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(boxes_.boxes.empty());

    // The Update command while the button is disabled (Enter on the default button, as some
    // systems send it whatever the button's state) starts no run.
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window_, IDOK)));
    // A run would have left at least a status text or a box behind.
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_TRUE(dialog_->statusTexts.empty());
}

TEST_F(MainDialogTest, TypedOrChosenNameLoadsTheFileAndARefusedOneShowsWhy) {
    // Either `version` or `error` is set and the other is null; a null version marks a file that
    // must be refused.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* version;  // shown when loaded
        const char* error;    // shown when refused
    };
    // The last file is one byte over the capacity and no valid image either, yet it has to be
    // refused for its size and not for its format.
    const Case cases[] = {
        {"good.bin", Image(settings_, Body(64, 9), 1, "V1.11"), "V1.11", nullptr},
        {"garbage.bin", std::vector<std::uint8_t>(512, 0x5A), nullptr, "File format error!"},
        {"big.bin", std::vector<std::uint8_t>(FirmwareImage::kCapacity + 1, 1), nullptr,
         "The file is big!"},
    };
    // The refused files follow a good one on purpose: empty values, hidden captions and a disabled
    // Update button then show that the image loaded before is gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.File(c.name);
        quillmar::testing::WriteFile(path, c.bytes);
        // Setting the text makes the edit control send EN_CHANGE as typing does, and the file is
        // loaded within this call.
        SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(path).c_str());

        const bool loaded = c.version != nullptr;
        EXPECT_EQ(dialog_->Engine().IsImageLoaded(), loaded);
        EXPECT_EQ(ItemText(window_, IDC_VERSION_VALUE), loaded ? c.version : "");
        EXPECT_EQ(ItemText(window_, IDC_MEMO_VALUE), loaded ? "Demo memo & text" : "");
        for (int caption : {IDC_VERSION_CAPTION, IDC_TYPE_CAPTION, IDC_MEMO_CAPTION}) {
            EXPECT_EQ(ItemVisible(window_, caption), loaded) << caption;
        }
        EXPECT_EQ(ItemVisible(window_, IDC_FILE_ERROR), !loaded);
        if (!loaded) {
            EXPECT_EQ(ItemText(window_, IDC_FILE_ERROR), c.error);
        }
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(window_, IDOK)) != FALSE, loaded);
    }

    // A path the logic puts into the box is loaded once, by the logic.
    const std::string chosen = WriteImage("chosen.bin", Body(32, 3), 1, "V7.01");
    FileChoice asked;
    // The answer refers to local variables, so it must be replaced before the test ends. The
    // checks up to that point are EXPECT and not ASSERT, since an early return would skip the
    // restoring line.
    const FileChoiceAnswer previous = SetFileChoiceAnswer([&](const FileChoice& choice) {
        asked = choice;
        return std::optional<std::string>(chosen);
    });
    dialog_->versionTextsSet = 0;
    Click(IDC_OPEN);
    EXPECT_EQ(ItemText(window_, IDC_FILE_NAME), chosen);
    EXPECT_EQ(ItemText(window_, IDC_VERSION_VALUE), "V7.01");
    EXPECT_EQ(dialog_->versionTextsSet, 1);
    EXPECT_EQ(asked.owner, window_);
    // The length is given because the text holds nulls: 27 characters, a null, 5 characters and a
    // null make 34. Built from the pointer alone, the string would stop after 27.
    EXPECT_EQ(asked.filter, std::wstring(L"Zentaris Update File(*.bin)\0*.bin\0", 34));
    EXPECT_EQ(asked.defaultSuffix, L"bin");
    EXPECT_EQ(asked.flags, static_cast<DWORD>(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER));

    // Cancelled: the box keeps its file.
    SetFileChoiceAnswer([](const FileChoice&) { return std::optional<std::string>(); });
    Click(IDC_OPEN);
    EXPECT_EQ(ItemText(window_, IDC_FILE_NAME), chosen);
    SetFileChoiceAnswer(previous);
}

TEST_F(MainDialogTest, LongFileInformationTextsGetTheRoomTheyNeedInsideTheGroup) {
    const RECT group = TemplateArea(window_, 103, 101, 187, 51);
    const RECT typeCaptionPlace = TemplateArea(window_, 195, 113, 20, 8);
    const RECT memoPlace = TemplateArea(window_, 149, 124, 137, 22);
    // Whole, and inside the group's frame.
    auto fits = [&](int id) {
        const RECT area = ItemArea(window_, id);
        return area.right - area.left >= TextWidth(window_, id) && area.left > group.left &&
               area.right < group.right && area.top > group.top && area.bottom < group.bottom;
    };

    enum class Layout { Template, MovedLeft, OwnLine };
    struct Case {
        const char* type;
        Layout layout;
    };
    // In this order: the type comes back beside the version after it had a line of its own.
    const Case cases[] = {
        {"Zentaris Demo Charger", Layout::MovedLeft},
        {"Zentaris Quattro Charger X6 Pro", Layout::OwnLine},  // all a header holds
        {"Demo type", Layout::Template},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = folder_.File(std::string(c.type) + ".bin");
        quillmar::testing::WriteFile(path, Image(settings_, Body(64, 3), 1, "V12.345", c.type));
        SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(path).c_str());
        dialog_->PumpEvents();
        ASSERT_EQ(ItemText(window_, IDC_TYPE_VALUE), c.type);

        const RECT version = ItemArea(window_, IDC_VERSION_VALUE);
        const RECT caption = ItemArea(window_, IDC_TYPE_CAPTION);
        const RECT type = ItemArea(window_, IDC_TYPE_VALUE);
        const RECT memoCaption = ItemArea(window_, IDC_MEMO_CAPTION);
        const RECT memo = ItemArea(window_, IDC_MEMO_VALUE);
        EXPECT_TRUE(fits(IDC_VERSION_VALUE));
        EXPECT_TRUE(fits(IDC_TYPE_VALUE))
            << TextWidth(window_, IDC_TYPE_VALUE) << " wide, in " << type.left << ".." << type.right
            << " of " << group.left << ".." << group.right;
        EXPECT_TRUE(fits(IDC_MEMO_VALUE));
        const RECT texts[] = {version, caption, type, memoCaption, memo};
        for (std::size_t a = 0; a < std::size(texts); ++a) {
            for (std::size_t b = a + 1; b < std::size(texts); ++b) {
                EXPECT_FALSE(Overlap(texts[a], texts[b])) << "texts " << a << " and " << b;
            }
        }
        switch (c.layout) {
            case Layout::Template:
                EXPECT_TRUE(EqualRect(&caption, &typeCaptionPlace));
                EXPECT_TRUE(EqualRect(&memo, &memoPlace));
                break;
            case Layout::MovedLeft:
                // It made room for itself by moving left with its caption, clear of the version.
                EXPECT_EQ(caption.top, version.top);
                EXPECT_LT(caption.left, typeCaptionPlace.left);
                EXPECT_GE(caption.left, version.left + TextWidth(window_, IDC_VERSION_VALUE));
                EXPECT_TRUE(EqualRect(&memo, &memoPlace));
                break;
            case Layout::OwnLine:
                // Under the version, in the column of the version's and the memo's texts,
                // with its caption under the version's; the memo a line lower.
                EXPECT_GE(caption.top, version.bottom);
                EXPECT_EQ(caption.left, ItemArea(window_, IDC_VERSION_CAPTION).left);
                EXPECT_EQ(type.left, version.left);
                EXPECT_EQ(type.top, caption.top);
                EXPECT_GE(memo.top, type.bottom);
                EXPECT_EQ(memoCaption.top, memo.top);
                break;
        }

        // On the screen, the whole text, as the control draws it afresh; nothing left over
        // from where the texts were before.
        EXPECT_EQ(Shown(window_, type)->InkColumns(),
                  WholeText(window_, IDC_TYPE_VALUE)->InkColumns());
        const std::vector<std::uint32_t> shown = Shown(window_, group)->Pixels();
        RedrawWindow(window_, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(shown == Shown(window_, group)->Pixels())
            << "the group shows what was drawn before the texts moved";
    }

    quillmar::testing::WriteFile(folder_.File("junk.bin"), std::vector<std::uint8_t>(64, 'j'));
    SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(folder_.File("junk.bin")).c_str());
    ASSERT_EQ(ItemText(window_, IDC_FILE_ERROR), "File format error!");
    EXPECT_TRUE(fits(IDC_FILE_ERROR));
}

TEST_F(MainDialogTest, RefusedImageWithoutKeysSaysWhichKeyOnALineUnderTheError) {
    // Default settings without keys, used by a second dialog beside the fixture's. The image is
    // packed with the fixture's keys, so it is a good file that this dialog cannot read.
    Settings keyless;
    RecordingDialog dialog(bench_.Get(), keyless);
    HWND window = dialog.CreateModeless();
    ASSERT_NE(window, nullptr);
    const RECT before = ItemArea(window, IDC_FILE_ERROR);

    const std::string path = WriteImage("keyed.bin", Body(64, 1), 1, "V1.00");
    SetDlgItemTextW(window, IDC_FILE_NAME, Widen(path).c_str());

    // The engine's text stays the short one; the reason is added in the control alone, which is
    // why the two are read separately.
    EXPECT_EQ(dialog.Text(Control::FileError), "File format error!");
    const std::string shown = ItemText(window, IDC_FILE_ERROR);
    EXPECT_EQ(shown.rfind("File format error!\r\nImage keys not configured (TripleDesKey", 0), 0u)
        << shown;
    const RECT after = ItemArea(window, IDC_FILE_ERROR);
    // The control has to grow, or the second line would be cut off.
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
}

TEST_F(MainDialogTest, StartUpMessageComesOnceOverTheShownWindow) {
    RecordingDialog dialog(bench_.Get(), settings_);
    // Has to be set before the window is created; the box then waits until events are pumped.
    dialog.SetStartupMessage("Image keys not configured");
    bool shownAtBox = false;
    boxes_.inspect = [&](const BoxRequest& box) { shownAtBox = IsWindowVisible(box.owner); };
    HWND window = dialog.CreateModeless();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(boxes_.boxes.empty());  // not before the window shows

    // The first round brings the box, the second shows that it does not come again.
    dialog.PumpEvents();
    dialog.PumpEvents();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Image keys not configured");
    EXPECT_EQ(boxes_.boxes[0].caption, "Quillmar");
    EXPECT_EQ(boxes_.boxes[0].owner, window);
    EXPECT_EQ(boxes_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_TRUE(shownAtBox);
}

// A charger the user may not open is left out of the list: the watch timer's tick says why,
// once, over the window.
TEST_F(MainDialogTest, ADeviceThatDoesNotOpenIsSaidOnceOverTheWindow) {
    // This bench is separate from the fixture's. With its charger locked, one of the two simulated
    // devices is left for the list.
    sim::DemoBench lockedBench(settings_, sim::DemoFaults{.chargerLocked = true});
    RecordingDialog dialog(lockedBench.Get(), settings_);
    HWND window = dialog.CreateModeless();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    EXPECT_EQ(ListCount(window), 1);  // the ESC alone

    SendMessageW(window, WM_TIMER, 1, 0);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    const std::string& text = boxes_.boxes[0].text;
    EXPECT_EQ(text.rfind("1 maker device could not be opened:\n", 0), 0u) << text;
    // Searched for instead of compared whole, since what stands between the first line and the
    // refusal is not fixed by this test.
    EXPECT_NE(text.find(AccessRefusedText() + " (not listed)\n" + PermissionHint()),
              std::string::npos)
        << text;
    EXPECT_EQ(boxes_.boxes[0].owner, window);
    EXPECT_EQ(boxes_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));

    // Changing the COM choice and ticking again must not bring the message back.
    SendDlgItemMessageW(window, IDC_INCLUDE_COM, BM_CLICK, 0, 0);
    SendMessageW(window, WM_TIMER, 1, 0);
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(MainDialogTest, DemoFlowUpdatesTheChargerUntilCompletionThenTheEsc) {
    // The bodies differ in length and in seed, so bytes sent to the wrong device could not pass
    // the comparisons at the end.
    const std::vector<std::uint8_t> chargerBody = Body(2000, 5);
    const std::vector<std::uint8_t> escBody = Body(1000, 77);
    const std::string charger =
        WriteImage("charger.bin", chargerBody, sim::DemoBench::kChargerDeviceType, "V2.31");
    const std::string esc = WriteImage("esc.bin", escBody, sim::DemoBench::kEscDeviceType, "V1.07");

    SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(charger).c_str());
    ASSERT_TRUE(SelectDevice(true));
    Click(IDOK);

    // Click has returned, so the charger's run is over and its box answered. Completion is still
    // open: the last status text says that the dialog is waiting, and the timer ticks below have
    // to bring the end.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Success");
    EXPECT_EQ(boxes_.boxes[0].text.rfind("Upgrade completion! (", 0), 0u) << boxes_.boxes[0].text;
    EXPECT_EQ(boxes_.boxes[0].owner, window_);
    EXPECT_EQ(boxes_.boxes[0].type, static_cast<UINT>(MB_OK));  // no icon
    ASSERT_FALSE(dialog_->statusTexts.empty());
    EXPECT_EQ(dialog_->statusTexts.back(), "Waitting...");

    // Text and icon are asked for together, so a tick that has changed just one of them does not
    // end the wait.
    EXPECT_TRUE(TickUntil([&] {
        return ItemText(window_, IDC_STATUS_TEXT) == "Upgrade completion!" &&
               dialog_->CurrentIcon() == WindowIcon::Completed;
    })) << ItemText(window_, IDC_STATUS_TEXT);
    EXPECT_TRUE(ItemVisible(window_, IDC_STATUS_TEXT));
    const int size = GetSystemMetrics(SM_CXICON);
    // With LR_SHARED the system hands out the same handle for the same icon and size, which makes
    // the handles comparable; a shared icon must not be destroyed.
    const HANDLE completed =
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_STATUS_COMPLETED), IMAGE_ICON,
                   size, size, LR_SHARED);
    EXPECT_EQ(reinterpret_cast<HANDLE>(SendMessageW(window_, WM_GETICON, ICON_BIG, 0)), completed);
    // The minimised window is dragged by the same picture.
    EXPECT_EQ(reinterpret_cast<HANDLE>(SendMessageW(window_, WM_QUERYDRAGICON, 0, 0)), completed);
    EXPECT_TRUE(bench_.Charger()->Complete());
    EXPECT_EQ(bench_.Charger()->Body(), chargerBody);
    for (int production : {1025, 1026, 1027, 1028, 1029, 1030}) {
        EXPECT_FALSE(ItemVisible(window_, production)) << production;
    }

    SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(esc).c_str());
    ASSERT_TRUE(SelectDevice(false));
    Click(IDOK);
    // The recorder keeps the boxes of both runs, so the second run's box is at index 1.
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[1].caption, "Success");
    EXPECT_TRUE(bench_.Esc()->Complete());
    EXPECT_EQ(bench_.Esc()->Body(), escBody);
}

// A serial run writes the ESC it was started on. Here another ESC is unplugged while the run
// connects: the rows move up under the list box's selected line, which then shows the
// charger, and the run must still write its own ESC.
TEST_F(MainDialogTest, ASerialRunKeepsItsEscWhenTheRowsMoveWhileItConnects) {
    // Declared before the bootloader that is given it, and so destroyed after the test's share of
    // that bootloader.
    SystemClock clock;
    // The test keeps its own share of the bootloader to read afterwards what was written to it.
    // Taking the wire mask with * requires the demo settings to hold one.
    auto second = std::make_shared<sim::SimSerialBootloader>(
        clock, sim::SimSerialBootloader::Config{.deviceType = sim::DemoBench::kEscDeviceType,
                                                .wireMask = *settings_.wireMask,
                                                .faults = {}});
    sim::SimSerialPorts& ports = bench_.Simulated().SerialPorts();
    const int secondId =
        ports.AttachInMemory(sim::SimSerialIdentity{.serialNumber = "ZE0000000077"}, second);
    SendMessageW(window_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    const CQuillmarDlg& engine = dialog_->Engine();
    ASSERT_EQ(engine.DeviceCount(), 3);
    // The rows are now the first ESC at 0, the second at 1 and the charger at 2. Once the first is
    // unplugged, the second moves to 0 and the charger to 1, where the selection stays.
    ASSERT_EQ(engine.DeviceRows()[1].portText, ports.PortText(secondId));
    // Finds the port shown in row 0 among the ids below the new one; 0 stands for not found.
    int firstId = 0;
    for (int id = 1; id < secondId; ++id) {
        if (ports.PortText(id) == engine.DeviceRows()[0].portText) {
            firstId = id;
        }
    }
    ASSERT_NE(firstId, 0);

    const std::vector<std::uint8_t> escBody = Body(800, 31);
    SetDlgItemTextW(
        window_, IDC_FILE_NAME,
        Widen(WriteImage("esc.bin", escBody, sim::DemoBench::kEscDeviceType, "V1.07")).c_str());
    // Selected by number, because SelectDevice(false) would take the first row that is not HID,
    // which is the ESC about to be unplugged.
    SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_SETCURSEL, 1, 0);
    bool unplugged = false;
    dialog_->onStatus = [&](std::string_view text) {
        if (!unplugged && text.rfind("Connecting", 0) == 0) {
            // Set before the message goes out, so that a status text caused by the message cannot
            // unplug the port a second time.
            unplugged = true;
            ports.Detach(firstId);
            SendMessageW(window_, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
        }
    };
    Click(IDOK);

    EXPECT_TRUE(unplugged);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Success") << boxes_.boxes[0].text;
    EXPECT_TRUE(second->Complete());
    EXPECT_EQ(second->Body(), escBody);
    // The charger has not even been asked for its type, so the run did not turn to it for a
    // moment.
    EXPECT_EQ(bench_.Charger()->TypeChecks(), 0);
}

// Windows asks before a shutdown or log-off: refused while a run is in progress, allowed again
// once it has ended.
TEST_F(MainDialogTest, AShutdownWaitsForTheRunToEnd) {
    const std::string esc =
        WriteImage("esc.bin", Body(512, 2), sim::DemoBench::kEscDeviceType, "V1.07");
    SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(esc).c_str());
    ASSERT_TRUE(SelectDevice(false));
    // A dialog procedure leaves its answer in DWLP_MSGRESULT, where it is read once the message
    // has been handled.
    const auto mayEnd = [this] {
        SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        return GetWindowLongPtrW(window_, DWLP_MSGRESULT);
    };
    ASSERT_EQ(mayEnd(), TRUE);

    // Neither TRUE nor FALSE, so the check below also fails if the hook was not run.
    LONG_PTR duringRun = -1;
    // The run's closing box is raised from within the run, so the question asked here still meets
    // a run in progress.
    boxes_.inspect = [&](const BoxRequest&) { duringRun = mayEnd(); };
    Click(IDOK);

    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(duringRun, FALSE);
    EXPECT_EQ(mayEnd(), TRUE);
}

TEST_F(MainDialogTest, ExitDuringARunClosesTheWindowOnlyOnceTheRunHasEnded) {
    const std::string esc =
        WriteImage("esc.bin", Body(512, 2), sim::DemoBench::kEscDeviceType, "V1.07");
    SetDlgItemTextW(window_, IDC_FILE_NAME, Widen(esc).c_str());
    ASSERT_TRUE(SelectDevice(false));

    // Starts as false, so a hook that did not run fails the check as well.
    bool openAtBox = false;
    boxes_.inspect = [&](const BoxRequest&) {
        // Exit, Esc and the close box while the run's last box is still up.
        Click(IDCANCEL);
        SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
        SendMessageW(window_, WM_CLOSE, 0, 0);
        openAtBox = IsWindow(window_) && !dialog_->Closed();
    };
    Click(IDOK);

    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(openAtBox);
    // The requests to close are kept, not lost: the run finishes and writes the whole ESC, and the
    // next pumping of events closes the window.
    EXPECT_TRUE(dialog_->ClosePending());
    EXPECT_TRUE(bench_.Esc()->Complete());
    dialog_->PumpEvents();
    EXPECT_TRUE(dialog_->Closed());
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(MainDialogTest, DroppedFilesLoadTheFirstImageAndNothingElse) {
    // The ending is in capitals to show that the file is recognised whatever its case.
    const std::string image = WriteImage("dropped.BIN", Body(64, 1), 1, "V4.56");
    const std::string notes = folder_.File("notes.txt");
    quillmar::testing::WriteFile(notes, {'n', 'o', 't', 'e', 's'});

    dialog_->versionTextsSet = 0;
    SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(Drop({notes})), 0);
    EXPECT_EQ(ItemText(window_, IDC_FILE_NAME), "");

    // The image is second in the drop, so the text file before it has to be passed over. One
    // version text across both drops means that the first drop loaded nothing.
    SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(Drop({notes, image})), 0);
    EXPECT_EQ(ItemText(window_, IDC_FILE_NAME), image);
    EXPECT_EQ(ItemText(window_, IDC_VERSION_VALUE), "V4.56");
    EXPECT_EQ(dialog_->versionTextsSet, 1);
}

TEST_F(MainDialogTest, DeviceChangesRefreshTheList) {
    ASSERT_EQ(ListCount(window_), 2);
    // Attaching a device to the bench does not change the list by itself; the list is read again
    // when a device message or the poll timer arrives.
    const int added =
        bench_.Simulated().Hid().Attach(sim::SimHidIdentity{.vendorId = 0x0483,
                                                            .productId = 0x5751,
                                                            .product = u"Tarvo Zentaris Charger",
                                                            .serialNumber = u"ZC2411000999"});
    // An event code that is not a device's coming or going changes nothing.
    SendMessageW(window_, WM_DEVICECHANGE, DBT_QUERYCHANGECONFIG, 0);
    EXPECT_EQ(ListCount(window_), 2);
    SendMessageW(window_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    ASSERT_EQ(ListCount(window_), 3);
    wchar_t line[256] = {};
    // Index 2 is the third line, behind the two devices that were there from the start.
    SendDlgItemMessageW(window_, IDC_DEVICE_LIST, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(line));
    EXPECT_NE(Narrow(line).find("ZC2411000999"), std::string::npos) << Narrow(line);

    bench_.Simulated().Hid().Detach(added);
    SendMessageW(window_, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_EQ(ListCount(window_), 2);

    // The simulated bench sends no window messages: its monitor is asked on a timer.
    const int again = bench_.Simulated().Hid().Attach(sim::SimHidIdentity{});
    // Sent directly, so the test does not have to wait for the timer's interval.
    SendMessageW(window_, WM_TIMER, QuillmarDialog::kDevicePollTimer, 0);
    EXPECT_EQ(ListCount(window_), 3);
    bench_.Simulated().Hid().Detach(again);
}

}  // namespace
