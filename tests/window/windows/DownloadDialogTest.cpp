/*
 * Drives the real download dialog through window messages, with the main window's logic behind it
 * and a loopback server in front of it. Each test hands a script to Open, which calls the window's
 * download command with a WindowHost; the host runs the dialog modally and calls the script from
 * the dialog's opened hook. The script presses buttons and checks controls while the dialog is up,
 * and the checks after Open look at what is left behind: the result code, the saved file and the
 * window's state. Hooks for opening links and choosing files are replaced for a test and must be
 * put back.
 */
#include "DownloadDialog.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/CQuillmarDlg.h"
#include "image/ImagePacker.h"
#include "resource.h"
#include "sim/CatalogueServer.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"
#include "support/RecordingView.h"

namespace quillmar::win32 {
namespace {

using quillmar::testing::ReadText;
using quillmar::testing::WriteText;
using testing::BoxRecorder;
using testing::PlaceInDialog;
using testing::WindowText;

constexpr const char* kCataloguePath = "UploadFiles/ZentarisUpdateInfo.inf";
// The link leads here only until the operator chooses a row; from then on it takes that row's own
// URL.
constexpr const char* kReleaseNotesUrl =
    "http://notes.example/UploadFiles/ReleaseNotes-Zentaris.txt";

// Shows the real dialog, modally, and runs the test's steps once it is up. Whatever the steps
// leave open is then closed with Exit.
class WindowHost : public DownloadDialogHost {
public:
    using Script = std::function<void(DownloadDialog&)>;
    explicit WindowHost(Script script) : script_(std::move(script)) {}

    // The hook has to be set before Run, because Run does not return until the dialog has closed.
    // It captures this host, so the previous hook is put back before the host can go out of scope.
    void RunDownloadDialog(const DialogFactory& make) override {
        const DownloadDialog::OpenedHook previous =
            DownloadDialog::SetOpenedHook([this](DownloadDialog& dialog) {
                opened = true;
                script_(dialog);
                // Posted rather than sent, so the hook returns before Exit is handled. If the
                // script has already ended the dialog, as a successful download does, the earlier
                // result stands and Run still gives IDOK.
                PostMessageW(dialog.Window(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            });
        DownloadDialog dialog;
        result = dialog.Run(nullptr, make);
        DownloadDialog::SetOpenedHook(previous);
    }

    bool opened = false;
    INT_PTR result = 0;

private:
    Script script_;
};

// The index goes into each key and also into the type and version values: row 0 gets Type0=Charger
// 0 and Ver0=V1.0. An empty argument still writes its key, with nothing after the equals sign.
std::string Row(int i, const std::string& fileName, const std::string& url,
                const std::string& release, const std::string& releaseUrl) {
    const std::string n = std::to_string(i);
    return "Type" + n + "=Charger " + n + "\nFileName" + n + "=" + fileName + "\nVer" + n + "=V1." +
           n + "\nURL" + n + "=" + url + "\nRelease" + n + "=" + release + "\nReleaseURL" + n +
           "=" + releaseUrl + "\n";
}

HWND Item(DownloadDialog& dialog, int id) {
    return GetDlgItem(dialog.Window(), id);
}

// The operator selects a row: the list's own state change, which the list reports.
void ChooseRow(DownloadDialog& dialog, int row) {
    // LVM_SETITEMSTATE changes only the bits named in stateMask, so both selection and focus must
    // be in the mask as well as in the state. The row number travels in the message's first
    // parameter, not in the item.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(Item(dialog, IDC_FILE_LIST), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

// BM_CLICK is sent, not posted, so the dialog's handler has finished when this returns. For the
// download button that covers the whole transfer and any message box, and the tests check the
// outcome on the next line.
void Press(DownloadDialog& dialog, int id) {
    SendMessageW(Item(dialog, id), BM_CLICK, 0, 0);
}

// The main window's logic with the catalogue on the loopback server, in an empty current
// directory; the dialog is the real one, made from its template.
class DownloadDialogTest : public ::testing::Test {
protected:
    // The server needs the served folder's path and here_ needs the work folder's, so both folders
    // are declared ahead of them. Destruction runs the other way round, and here_ goes before the
    // folder it points into.
    DownloadDialogTest()
        : served_("quillmar-served"),
          work_("quillmar-cwd"),
          server_(served_.Path()),
          here_(work_.Path()) {
        keys_.aes = AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
        const std::vector<std::uint8_t> body(1024, 0x5A);
        const auto image = PackImage(
            ImageHeaderFields{FirmwareImage::kChargerSignature, "V1.7", "Test charger", "", 0, 1},
            body, ImageForm::AesHeader, keys_);
        // Copied by iterator range, so zero bytes in the packed image are kept and the string can
        // be compared with the whole saved file.
        image_.assign(image.begin(), image.end());
        WriteText(served_.Path() / "UploadFiles/abc.bin", image_);
        // CountEx must match the number of rows written. Row 0 is complete and can be downloaded,
        // row 1 has every value empty except type and version, and row 2 has a file name with
        // parent directories and a link to a local file.
        WriteText(served_.Path() / kCataloguePath,
                  "[File List]\nCountEx=3\n" +
                      Row(0, "abc", server_.Url("UploadFiles/abc.bin"), "Notes 0", "http://h/n0") +
                      Row(1, "", "", "", "") +
                      Row(2, "../../x", "", "Notes 2", "file:///etc/passwd"));
        Settings settings;
        // The window gets the same keys the image was packed with; without them it could not load
        // the downloaded file.
        settings.keys = keys_;
        settings.primaryCatalogueUrl = server_.Url(kCataloguePath);
        settings.releaseNotesUrl = kReleaseNotesUrl;
        window_ = std::make_unique<CQuillmarDlg>(windowView_, std::move(settings));
    }

    // Runs Download... on the main window's logic; `script` runs while the dialog is open.
    INT_PTR Open(WindowHost::Script script) {
        WindowHost host(std::move(script));
        window_->OnDownloadUpdates(host);
        // If the dialog never opened, the script and all its checks would be skipped and a test
        // could pass without testing anything. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(host.opened) << "the dialog did not open; the window tests need Wine's "
                                    "graphics driver (scripts/wine-run sets the null one)";
        return host.result;
    }

    sim::TemporaryFolder served_;
    sim::TemporaryFolder work_;
    sim::CatalogueServer server_;
    quillmar::testing::CurrentDirectory here_;
    ImageKeys keys_;
    std::string image_;
    quillmar::testing::RecordingView windowView_;
    std::unique_ptr<CQuillmarDlg> window_;
};

TEST_F(DownloadDialogTest, OpensWithEveryControlAndRowZero) {
    Open([&](DownloadDialog& dialog) {
        const HWND window = dialog.Window();
        EXPECT_EQ(WindowText(window), "Download Updates");
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);

        const struct {
            int id;
            const char* kind;
            const char* text;
            bool visible;
            RECT units;  // left, top, width, height in dialog units, as the template has them
        } controls[] = {
            {IDOK, "Button", "&Download", true, {200, 153, 50, 16}},
            {IDCANCEL, "Button", "&Exit", true, {280, 153, 50, 16}},
            {IDC_FILE_LIST, "SysListView32", "", true, {62, 16, 268, 93}},
            {IDC_SAVE_PATH, "Edit", "abc.bin", true, {62, 119, 246, 15}},
            {IDC_BROWSE, "Button", "...", true, {310, 119, 20, 14}},
            {IDC_DOWNLOAD_STATUS, "Static", "Downloading: ", false, {62, 135, 200, 8}},
        };
        for (const auto& c : controls) {
            const HWND control = Item(dialog, c.id);
            // A failed ASSERT leaves only the script, not the test. The host then still posts
            // Exit, so the modal dialog does not stay open.
            ASSERT_NE(control, nullptr) << c.id;
            EXPECT_EQ(testing::ClassName(control), c.kind) << c.id;
            EXPECT_EQ(WindowText(control), c.text) << c.id;
            // Reads the control's own style bit. IsWindowVisible would also depend on whether the
            // dialog around it is visible.
            EXPECT_EQ((GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0, c.visible) << c.id;
            // Position and size are each turned into pixels, as the dialog manager does.
            RECT pixels = c.units;
            // Mapping the bottom edge instead of the height can round differently. With a vertical
            // base unit of 13, top 119 gives 193 and height 15 gives 24, but the bottom edge 134
            // gives 218, which is 25 below the top.
            MapDialogRect(window, &pixels);
            const RECT placed = PlaceInDialog(control);
            EXPECT_EQ(placed.left, pixels.left) << c.id;
            EXPECT_EQ(placed.top, pixels.top) << c.id;
            EXPECT_EQ(placed.right - placed.left, pixels.right) << c.id;
            EXPECT_EQ(placed.bottom - placed.top, pixels.bottom) << c.id;
        }
        EXPECT_TRUE(IsWindowEnabled(Item(dialog, IDOK)));

        // The list: six left-aligned columns and the catalogue's rows, row 0 selected.
        const HWND list = Item(dialog, IDC_FILE_LIST);
        EXPECT_NE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT, 0);
        const char* headings[] = {"Type", "File name", "Ver", "Updated", "URL", "Note"};
        const int widths[] = {120, 170, 60, 100, 500};
        EXPECT_EQ(dialog.List().ColumnCount(), 6);
        for (int column = 0; column < 6; ++column) {
            wchar_t heading[32] = {};
            LVCOLUMNW description{};
            description.mask = LVCF_TEXT | LVCF_FMT;
            description.pszText = heading;
            description.cchTextMax = 32;
            SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                         reinterpret_cast<LPARAM>(&description));
            EXPECT_EQ(Narrow(heading), headings[column]);
            // LVCFMT_LEFT is zero, so the justification bits have to be masked out and compared;
            // testing for the flag itself would prove nothing.
            EXPECT_EQ(description.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << column;
            // There are six headings but only five widths, so the last column must be skipped here
            // or the array would be read past its end.
            if (column < 5) {
                EXPECT_EQ(testing::ColumnWidth(list, column), widths[column]) << column;
            }
        }
        // The row with an empty file name and URL is listed too, not dropped.
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED | LVIS_FOCUSED),
                  LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(dialog.Cell(0, 0), "Charger 0");
        EXPECT_EQ(dialog.Cell(0, 4), server_.Url("UploadFiles/abc.bin"));

        // The link shows row 0's text but leads to the release notes page.
        CHyperLink& link = dialog.ReleaseNotesLink();
        EXPECT_EQ(WindowText(link.Window()), "Notes 0");
        EXPECT_EQ(link.Target(), kReleaseNotesUrl);
        EXPECT_FALSE(link.Underlined());
        EXPECT_NE(GetWindowLongPtrW(link.Window(), GWL_STYLE) & WS_VISIBLE, 0);
        RECT linkUnits{156, 7, 0, 0};
        MapDialogRect(window, &linkUnits);
        EXPECT_EQ(PlaceInDialog(link.Window()).left, linkUnits.left);
    });
}

TEST_F(DownloadDialogTest, TheOperatorsRowChoiceLeadsNameAndLink) {
    std::vector<std::string> opened;
    const CHyperLink::Opener previous = CHyperLink::SetOpener([&](HWND, const std::string& url) {
        opened.push_back(url);
        // ShellExecute reports success with values above 32, so 33 stands for a link that opened,
        // without starting a browser.
        return 33;
    });
    BoxRecorder boxes;
    Open([&](DownloadDialog& dialog) {
        // The dialog opens with row 0 selected, so row 0 comes last here, when choosing it is a
        // real change that the list reports. The empty file name gives an empty path rather than a
        // bare extension, and "../../x" loses its directories and becomes "x.bin".
        const struct {
            int row;
            const char* savePath;
            const char* linkText;
            const char* linkTarget;
        } choices[] = {
            {1, "", "", ""},
            {2, "x.bin", "Notes 2", "file:///etc/passwd"},
            {0, "abc.bin", "Notes 0", "http://h/n0"},
        };
        CHyperLink& link = dialog.ReleaseNotesLink();
        for (const auto& c : choices) {
            ChooseRow(dialog, c.row);
            EXPECT_EQ(dialog.SelectedRow(), c.row);
            EXPECT_EQ(WindowText(Item(dialog, IDC_SAVE_PATH)), c.savePath) << c.row;
            EXPECT_EQ(WindowText(link.Window()), c.linkText) << c.row;
            EXPECT_EQ(link.Target(), c.linkTarget) << c.row;
            EXPECT_NE(GetWindowLongPtrW(link.Window(), GWL_STYLE) & WS_VISIBLE, 0) << c.row;
        }

        // A row the logic selects is no news to the logic: it has done what follows itself.
        dialog.SelectRow(2);
        EXPECT_EQ(dialog.SelectedRow(), 2);
        // The loop ended on row 0, which set this path. Had SelectRow been reported like an
        // operator's choice, the field would now show row 2's "x.bin".
        EXPECT_EQ(WindowText(Item(dialog, IDC_SAVE_PATH)), "abc.bin");

        // Row 0's notes open; row 2's, a local file, are refused without opening anything.
        ChooseRow(dialog, 0);
        // A click is a press and a release, both inside the link. Both are sent, so the opener has
        // already run when the list is checked.
        SendMessageW(link.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(link.Window(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        EXPECT_EQ(opened, std::vector<std::string>{"http://h/n0"});
        EXPECT_TRUE(link.Visited());
        EXPECT_TRUE(boxes.boxes.empty());

        ChooseRow(dialog, 2);
        SendMessageW(link.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(link.Window(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        EXPECT_EQ(opened.size(), 1u);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "Unable to open hyperlink:\n\nThere is no application associated\nwith the "
                  "given filename extension.");
        // The flag was true after row 0's notes opened, so it has been cleared since, and the
        // refused link has not set it again.
        EXPECT_FALSE(link.Visited());
    });
    // The replacement opener refers to this test's local list, so it must not stay installed after
    // the test returns.
    CHyperLink::SetOpener(previous);
}

TEST_F(DownloadDialogTest, ADownloadSavesTheFileClosesAndTheWindowLoadsIt) {
    BoxRecorder boxes;
    const INT_PTR result = Open([&](DownloadDialog& dialog) { Press(dialog, IDOK); });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(boxes.boxes.empty());
    // The relative name "abc.bin" lands in the current directory, which is the work folder, and
    // the saved bytes equal the served ones.
    EXPECT_EQ(ReadText(work_.Path() / "abc.bin"), image_);
    EXPECT_EQ(windowView_.Text(Control::FileName), "abc.bin");
    EXPECT_TRUE(window_->IsImageLoaded());
}

TEST_F(DownloadDialogTest, AFailedDownloadSaysWhyAndKeepsTheDialogOpen) {
    server_.CutHalfway("/UploadFiles/abc.bin");
    WriteText(work_.Path() / "abc.bin", "the operator's old file");
    BoxRecorder boxes;
    std::string statusDuringBox;
    bool statusShownDuringBox = false;
    const INT_PTR result = Open([&](DownloadDialog& dialog) {
        // Runs at the moment the box would be on screen, inside the Press below. This is the only
        // point where the failure status can be seen, since it is hidden again by the time Press
        // returns.
        boxes.onBox = [&](const BoxRequest&) {
            statusDuringBox = WindowText(Item(dialog, IDC_DOWNLOAD_STATUS));
            statusShownDuringBox = dialog.IsVisible(DownloadControl::Status);
        };
        Press(dialog, IDOK);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // Only the text up to "0x" is compared, so the test does not depend on the error number
        // that follows.
        const std::string headline = "Download failed.\n\nError = 0x";
        EXPECT_EQ(boxes.boxes[0].text.substr(0, headline.size()), headline) << boxes.boxes[0].text;
        EXPECT_EQ(boxes.boxes[0].caption, "Quillmar");
        EXPECT_EQ(boxes.boxes[0].owner, dialog.Window());
        EXPECT_EQ(boxes.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_TRUE(IsWindowVisible(dialog.Window()));
        EXPECT_TRUE(IsWindowEnabled(Item(dialog, IDOK)));
        EXPECT_FALSE(dialog.IsVisible(DownloadControl::Status));
    });
    // The failure left the dialog open, so this result comes from the Exit that the host posts
    // after the script.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(statusDuringBox, "Download failed.");
    EXPECT_TRUE(statusShownDuringBox);
    // A transfer cut halfway must leave neither a partial file nor a missing one where the old
    // file was.
    EXPECT_EQ(ReadText(work_.Path() / "abc.bin"), "the operator's old file");
    EXPECT_EQ(windowView_.Text(Control::FileName), "");
    EXPECT_FALSE(window_->IsImageLoaded());
}

TEST_F(DownloadDialogTest, SaveAsTakesTheChosenPathOnlyWhenConfirmed) {
    std::vector<SaveAsRequest> requests;
    // The chooser captures this by reference, so the script can change the answer between two
    // presses. A path stands for a confirmed choice and an empty optional for a cancelled one,
    // which must leave the path field as it was.
    std::optional<std::string> answer = "C:\\Updates\\charger.bin";
    const DownloadDialog::SaveAsChooser previous =
        DownloadDialog::SetSaveAsChooser([&](HWND, const SaveAsRequest& request) {
            requests.push_back(request);
            return answer;
        });
    Open([&](DownloadDialog& dialog) {
        Press(dialog, IDC_BROWSE);
        EXPECT_EQ(WindowText(Item(dialog, IDC_SAVE_PATH)), "C:\\Updates\\charger.bin");
        answer.reset();
        Press(dialog, IDC_BROWSE);
        EXPECT_EQ(WindowText(Item(dialog, IDC_SAVE_PATH)), "C:\\Updates\\charger.bin");
    });
    DownloadDialog::SetSaveAsChooser(previous);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].suggestedName, "abc");
    EXPECT_EQ(requests[0].defaultExtension, "bin");
    // The system's chooser takes the filter as NUL-separated strings ending in an empty one.
    const wchar_t expected[] = L"Zentaris Update File(*.bin)\0*.bin\0";
    // The length is passed because a plain pointer would stop at the first NUL. std::size also
    // counts the literal's own terminator, which supplies the closing empty string: 27 + 1 + 5 + 1
    // + 1 = 35 characters.
    EXPECT_EQ(WindowsFileFilter(requests[0].filter), std::wstring(expected, std::size(expected)));
}

}  // namespace
}  // namespace quillmar::win32
