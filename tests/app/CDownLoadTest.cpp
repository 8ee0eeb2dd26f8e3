/*
 * Tests the download dialog together with the main window that opens it, against a catalogue and
 * files on a loopback server. The fixture creates a window and starts its download command with a
 * scripted host; the host builds the dialog on a recording view and runs the test's steps while it
 * is open. View and dialog are gone when the script returns, so dialog checks stand inside the
 * script, while checks on the window, the server and the working folder follow it. A test that
 * needs another catalogue must serve it before opening the dialog.
 */
#include "app/CDownLoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/DownloadDialogHost.h"
#include "app/MemoryDownloadView.h"
#include "image/ImagePacker.h"
#include "platform/HttpTransfer.h"
#include "platform/PathText.h"
#include "sim/CatalogueServer.h"
#include "sim/TemporaryFolder.h"
#include "support/Emulation.h"
#include "support/OnlineTestSupport.h"
#include "support/RecordingView.h"

namespace quillmar {
namespace {

// A failure's headline as the boxes show it: the text, then the code in eight hex digits.
std::string FailureHeadline(const std::string& text, long code) {
    // The mask keeps the code at eight digits where long has 64 bits: -1 would otherwise print
    // sixteen F's.
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08lX",
                  static_cast<unsigned long>(code) & 0xFFFFFFFFUL);
    return text + "\n\nError = " + digits + "\n\n";
}

using testing::FolderEntries;
using testing::ReadText;
using testing::WriteText;

constexpr const char* kCataloguePath = "UploadFiles/ZentarisUpdateInfo.inf";
constexpr const char* kReleaseNotesUrl =
    "http://notes.example/UploadFiles/ReleaseNotes-Zentaris.txt";

// Plays the operator and the window system: it answers the Save As question from chosenPath,
// records boxes and opened addresses, and leaves the state of the controls to the base class.
class RecordingDownloadView : public MemoryDownloadView {
public:
    struct DuringDownload {
        bool buttonEnabled;
        bool statusVisible;
        std::string status;
    };

    std::optional<std::string> ChooseSaveAsPath(const SaveAsRequest& request) override {
        saveAsRequests.push_back(request);
        return chosenPath;
    }
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
        messages.push_back(std::string(text));
        captions.push_back(std::string(caption));
        icons.push_back(icon);
    }
    void OpenUrl(const std::string& url) override { opened.push_back(url); }
    std::string SaveFolder() const override { return saveFolder; }
    void ShowDownloadProgress(std::uint64_t, std::uint64_t) override {
        // The script cannot look at the dialog while OnDownload is running, so the state of the
        // controls is captured from this callback. Each call overwrites the one before, and no
        // value at all means that progress was never reported.
        duringDownload =
            DuringDownload{IsEnabled(DownloadControl::Download), IsVisible(DownloadControl::Status),
                           Text(DownloadControl::Status)};
    }

    // Without a value the Save As box counts as cancelled.
    std::optional<std::string> chosenPath;
    // Until a test sets it, suggested paths are bare file names, which land in the fixture's
    // working folder.
    std::string saveFolder;
    std::vector<SaveAsRequest> saveAsRequests;
    std::vector<std::string> messages;
    std::vector<std::string> captions;
    std::vector<MessageIcon> icons;
    std::vector<std::string> opened;
    std::optional<DuringDownload> duringDownload;
};

// Opens the dialog on a recording view and runs the test's steps while it is open.
class ScriptedHost : public DownloadDialogHost {
public:
    using Script = std::function<void(CDownLoad&, RecordingDownloadView&)>;
    explicit ScriptedHost(Script script) : script_(std::move(script)) {}

    void RunDownloadDialog(const DialogFactory& make) override {
        RecordingDownloadView view;
        // Declared before the dialog, so it is destroyed after the dialog that uses it.
        const std::unique_ptr<CDownLoad> dialog = make(view);
        EXPECT_TRUE(dialog->OnInitDialog());
        opened = true;
        script_(*dialog, view);
    }
    // Stays false when the window gives up before asking for the dialog, as when no catalogue can
    // be reached.
    bool opened = false;

private:
    Script script_;
};

// One catalogue entry, with the row number appended to each key: for i = 2 the lines start with
// Type2=Charger 2, and the version reads Ver2=V1.2.
std::string Row(int i, const std::string& fileName, const std::string& url,
                const std::string& release, const std::string& releaseUrl) {
    const std::string n = std::to_string(i);
    return "Type" + n + "=Charger " + n + "\nFileName" + n + "=" + fileName + "\nVer" + n + "=V1." +
           n + "\nURL" + n + "=" + url + "\nRelease" + n + "=" + release + "\nReleaseURL" + n +
           "=" + releaseUrl + "\n";
}

// The main window's logic with its catalogue on the loopback server, in an empty current
// directory.
class CDownLoadTest : public ::testing::Test {
protected:
    // The members are built in the order of their declaration: both folders first, then the server
    // and the current directory that use their paths. They are destroyed in reverse, so neither
    // folder goes before its user.
    CDownLoadTest()
        : served_("quillmar-served"),
          work_("quillmar-cwd"),
          server_(served_.Path()),
          here_(work_.Path()) {
        keys_.aes = AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
        keys_.tripleDes = TripleDesKey::FromText("TestKeyFifteen!");
        const std::vector<std::uint8_t> body(1024, 0x5A);
        // Packed with the same keys that OnlineSettings hands to the window, so the window can
        // load the image after a download. The V1.7 in the header is what a test later expects on
        // screen.
        const auto image = PackImage(
            ImageHeaderFields{FirmwareImage::kChargerSignature, "V1.7", "Test charger", "", 0, 1},
            body, ImageForm::AesHeader, keys_);
        // Kept as text so that it compares directly with what ReadText returns.
        image_.assign(image.begin(), image.end());
        WriteText(served_.Path() / "UploadFiles/abc.bin", image_);
        // Three kinds of row that the tests refer to by index: 0 is complete, 1 is blank apart
        // from type and version, and 2 has directory steps in its name, no download address and a
        // local file as its release notes.
        Serve("[File List]\nCountEx=3\n" +
              Row(0, "abc", server_.Url("UploadFiles/abc.bin"), "Notes 0", "http://h/n0") +
              Row(1, "", "", "", "") + Row(2, "../../x", "", "Notes 2", "file:///etc/passwd"));
    }

    void Serve(const std::string& catalogue) {
        WriteText(served_.Path() / kCataloguePath, catalogue);
    }

    Settings OnlineSettings(std::string primary, std::string secondary) const {
        Settings settings;
        settings.keys = keys_;
        settings.primaryCatalogueUrl = std::move(primary);
        settings.secondaryCatalogueUrl = std::move(secondary);
        settings.releaseNotesUrl = kReleaseNotesUrl;
        settings.makerWebAddress = "www.example.com";
        return settings;
    }

    // Runs Download... with the catalogue served at the primary address; true when the dialog
    // opened.
    bool OpenDialog(ScriptedHost::Script script) {
        return OpenDialogWith(OnlineSettings(server_.Url(kCataloguePath), ""), std::move(script));
    }
    bool OpenDialogWith(Settings settings, ScriptedHost::Script script) {
        // The window is a member so that a test can ask it about the loaded image after the dialog
        // has closed. Opening again replaces it.
        window_ = std::make_unique<CQuillmarDlg>(windowView_, std::move(settings));
        ScriptedHost host(std::move(script));
        window_->OnDownloadUpdates(host);
        return host.opened;
    }

    sim::TemporaryFolder served_;
    sim::TemporaryFolder work_;
    sim::CatalogueServer server_;
    testing::CurrentDirectory here_;
    ImageKeys keys_;
    std::string image_;
    testing::RecordingView windowView_;
    std::unique_ptr<CQuillmarDlg> window_;
};

TEST_F(CDownLoadTest, UsesTheSecondaryAddressWithoutAMessage) {
    int rows = 0;
    EXPECT_TRUE(
        OpenDialogWith(OnlineSettings(testing::kUnreachableUrl, server_.Url(kCataloguePath)),
                       [&](CDownLoad&, RecordingDownloadView& view) { rows = view.RowCount(); }));
    // Three rows prove that the catalogue came from the second address, as the first cannot be
    // reached.
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(windowView_.messages.empty());
    // Fetching the catalogue must leave no file in the current directory.
    EXPECT_TRUE(FolderEntries(work_.Path()).empty());
    ASSERT_FALSE(server_.Requests().empty());
    // The catalogue has to be asked for past any cache, or the operator could be shown an outdated
    // list.
    EXPECT_TRUE(server_.Requests().front().noCache);
}

TEST_F(CDownLoadTest, BothAddressesUnreachableShowTheCodeAndItsText) {
    // The dialog must not open without a catalogue; the empty script is there only to fill the
    // argument.
    EXPECT_FALSE(OpenDialogWith(OnlineSettings(testing::kUnreachableUrl, testing::kUnreachableUrl),
                                [](CDownLoad&, RecordingDownloadView&) {}));
    ASSERT_EQ(windowView_.messages.size(), 1u);
    const auto& message = windowView_.messages[0];
    // The code is whatever the system gives for a refused connection; it must be there and not 0.
    const std::string headline = "Connecting server failed.\n\nError = 0x";
    EXPECT_EQ(message.text.substr(0, headline.size()), headline) << message.text;
    // The eight characters after "0x" must all be upper-case hex digits. They are checked for
    // form, as their value differs between systems.
    const std::string code = message.text.substr(headline.size(), 8);
    EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos) << message.text;
    EXPECT_NE(code, "00000000");
    EXPECT_NE(message.text.find("127.0.0.1"), std::string::npos) << message.text;
    EXPECT_EQ(message.caption, "Quillmar");
    EXPECT_EQ(message.icon, MessageIcon::Warning);
    EXPECT_TRUE(FolderEntries(work_.Path()).empty());
}

TEST_F(CDownLoadTest, OpeningShowsRowZeroWithTheReleaseNotesPage) {
    OpenDialog([](CDownLoad&, RecordingDownloadView& view) {
        EXPECT_EQ(view.SelectedRow(), 0);
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "abc.bin");
        EXPECT_EQ(view.Text(DownloadControl::ReleaseNotesLink), "Notes 0");
        // On opening, the link shows row 0's text but leads to the general release-notes page. The
        // row's own address takes over when a selection is reported, as the next test shows.
        EXPECT_EQ(view.LinkTarget(), kReleaseNotesUrl);
        EXPECT_FALSE(view.LinkUnderline());
        EXPECT_TRUE(view.IsVisible(DownloadControl::ReleaseNotesLink));
        EXPECT_FALSE(view.IsVisible(DownloadControl::Status));
    });
    EXPECT_TRUE(FolderEntries(work_.Path()).empty());
}

TEST_F(CDownLoadTest, SelectingARowSuggestsItsFileNameAndLink) {
    OpenDialog([](CDownLoad& dialog, RecordingDownloadView& view) {
        // Moving the selection in the view does not tell the dialog; the list notification has to
        // be sent separately, with both state flags set.
        const auto select = [&](int row) {
            view.SelectRow(row);
            dialog.OnListItemChanged(kItemSelected | kItemFocused);
        };
        // A row without a file name clears the suggestion left by the row before.
        select(1);
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "");
        EXPECT_EQ(view.Text(DownloadControl::ReleaseNotesLink), "");
        select(2);
        // The catalogue names this row "../../x": the directory steps are dropped, so a served
        // name cannot lead out of the save folder.
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "x.bin");
        EXPECT_EQ(view.Text(DownloadControl::ReleaseNotesLink), "Notes 2");
        select(0);
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "abc.bin");
        // After a reported selection the target is the row's own address, no longer the general
        // page set on opening.
        EXPECT_EQ(view.LinkTarget(), "http://h/n0");

        // Only the selected-and-focused state counts; losing it changes nothing.
        view.SelectRow(2);
        dialog.OnListItemChanged(kItemFocused);
        dialog.OnListItemChanged(0);
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "abc.bin");

        // A window suggests its user's download folder; a row without a name stays empty.
        view.saveFolder = "/home/operator/Downloads";
        select(2);
        // The expected text is joined through the path type, so its separator is the platform's
        // own.
        EXPECT_EQ(view.Text(DownloadControl::SavePath),
                  Utf8FromPath(PathFromUtf8(view.saveFolder) / "x.bin"));
        select(1);
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "");
    });
}

// Uses 30 rows and selects row 25, so that a list of notes cut at 20 would show up as a wrong text
// or target.
TEST_F(CDownLoadTest, ReleaseNotesFollowTheListBeyondTwentyRows) {
    std::string catalogue = "[File List]\nCountEx=30\n";
    for (int i = 0; i < 30; ++i) {
        catalogue += Row(i, "f" + std::to_string(i), "", "Notes " + std::to_string(i),
                         "http://h/n" + std::to_string(i));
    }
    Serve(catalogue);
    OpenDialog([](CDownLoad& dialog, RecordingDownloadView& view) {
        view.SelectRow(25);
        dialog.OnListItemChanged(kItemSelected | kItemFocused);
        EXPECT_EQ(view.Text(DownloadControl::ReleaseNotesLink), "Notes 25");
        EXPECT_EQ(view.LinkTarget(), "http://h/n25");
    });
    // The window holds the notes, so their number can still be read after the dialog is gone.
    EXPECT_EQ(window_->ReleaseNotes().Size(), 30u);
}

// The catalogue claims 125 entries but contains none. The list must follow the rows that are
// there, not the count, and the link falls back to its general text and page.
TEST_F(CDownLoadTest, AnEmptyCatalogueLeavesTheDialogBlank) {
    Serve("[File List]\nCountEx=125\n");
    OpenDialog([](CDownLoad&, RecordingDownloadView& view) {
        EXPECT_EQ(view.RowCount(), 0);
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "");
        EXPECT_EQ(view.Text(DownloadControl::ReleaseNotesLink), "Zentaris Release Notes");
        EXPECT_EQ(view.LinkTarget(), kReleaseNotesUrl);
    });
}

TEST_F(CDownLoadTest, SaveAsReplacesThePathOnlyWhenConfirmed) {
    OpenDialog([](CDownLoad& dialog, RecordingDownloadView& view) {
        view.SelectRow(2);
        dialog.OnListItemChanged(kItemSelected | kItemFocused);
        // No path has been chosen yet, so this first call is the cancelled case and the suggestion
        // must survive it.
        dialog.OnBrowseSaveAs();
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "x.bin");
        ASSERT_EQ(view.saveAsRequests.size(), 1u);
        // The box gets the bare name without its extension, although the path field shows "x.bin".
        EXPECT_EQ(view.saveAsRequests[0].suggestedName, "x");
        EXPECT_EQ(view.saveAsRequests[0].filter, "Zentaris Update File(*.bin)|*.bin||");

        view.chosenPath = "/somewhere/else.bin";
        dialog.OnBrowseSaveAs();
        EXPECT_EQ(view.Text(DownloadControl::SavePath), "/somewhere/else.bin");
    });
}

TEST_F(CDownLoadTest, ACutDownloadKeepsTheOldFileAndTheDialogOpen) {
    server_.CutHalfway("/UploadFiles/abc.bin");
    // The old file has the very name that the dialog suggests, so a download written straight to
    // its destination would destroy it.
    WriteText(work_.Path() / "abc.bin", "the operator's old file");
    OpenDialog([&](CDownLoad& dialog, RecordingDownloadView& view) {
        dialog.OnDownload();
        // Must hold before the value is read below. A failed ASSERT leaves the lambda only; the
        // checks after OpenDialog still run.
        ASSERT_TRUE(view.duringDownload.has_value());
        EXPECT_FALSE(view.duringDownload->buttonEnabled);
        EXPECT_TRUE(view.duringDownload->statusVisible);
        EXPECT_EQ(view.duringDownload->status, "Download:" + server_.Url("UploadFiles/abc.bin"));

        ASSERT_EQ(view.messages.size(), 1u);
        const std::string headline =
            FailureHeadline("Download failed.", HttpTransferCodes().partialAnswer);
        // Only the start of the box is compared; the explanation after the code is left open.
        EXPECT_EQ(view.messages[0].substr(0, headline.size()), headline);
        EXPECT_EQ(view.captions[0], "Quillmar");
        // The status line keeps its last text but is hidden again, and the button is enabled for
        // another try.
        EXPECT_EQ(view.Text(DownloadControl::Status), "Download failed.");
        EXPECT_FALSE(view.IsVisible(DownloadControl::Status));
        EXPECT_TRUE(view.IsEnabled(DownloadControl::Download));
        // No result means that the dialog was not closed, so the operator can choose again.
        EXPECT_FALSE(view.Result().has_value());
    });
    EXPECT_EQ(ReadText(work_.Path() / "abc.bin"), "the operator's old file");
    // One entry in the folder also proves that no partial or temporary file was left beside the
    // old one.
    EXPECT_EQ(FolderEntries(work_.Path()), std::vector<std::string>{"abc.bin"});
    EXPECT_FALSE(window_->IsImageLoaded());
}

TEST_F(CDownLoadTest, ASuccessfulDownloadReplacesTheFileAndTheWindowLoadsIt) {
    WriteText(work_.Path() / "abc.bin", "the operator's old file");
    OpenDialog([](CDownLoad& dialog, RecordingDownloadView& view) {
        dialog.OnDownload();
        EXPECT_TRUE(view.messages.empty());
        // Confirmed tells the window that there is a file to load; the checks after the script
        // show that it did so.
        EXPECT_EQ(view.Result(), DialogResult::Confirmed);
        EXPECT_TRUE(view.IsEnabled(DownloadControl::Download));
        EXPECT_FALSE(view.IsVisible(DownloadControl::Status));
    });
    EXPECT_EQ(ReadText(work_.Path() / "abc.bin"), image_);
    EXPECT_EQ(FolderEntries(work_.Path()), std::vector<std::string>{"abc.bin"});
    EXPECT_EQ(windowView_.Text(Control::FileName), "abc.bin");
    EXPECT_TRUE(window_->IsImageLoaded());
    // Read from the header of the packed image; the catalogue row says V1.0, so the two cannot be
    // mixed up.
    EXPECT_EQ(windowView_.Text(Control::VersionValue), "V1.7");
}

// What a server may send in place of an image: each fails with the dialog's box, and the
// operator's old file stays as it was.
TEST_F(CDownLoadTest, ADownloadThatIsNotAnImageNeverReplacesTheFile) {
    using namespace std::chrono_literals;
    WriteText(served_.Path() / "UploadFiles/page.html", "<html><body>Moved</body></html>");
    server_.ServeEndlessly("/UploadFiles/endless.bin");
    // Sent in small portions with pauses, so that the time limit set below runs out before the
    // image is complete.
    server_.Drip("/UploadFiles/slow.bin", 20ms);
    WriteText(served_.Path() / "UploadFiles/slow.bin", image_);
    struct Case {
        const char* path;
        long code;
        std::string text;
    };
    // 600000 bytes are 75712 more than the limit of 524288 named in the expected text.
    WriteText(served_.Path() / "UploadFiles/large.bin", std::string(600000, 'x'));
    const TransferCodes& codes = HttpTransferCodes();
    std::vector<Case> cases = {
        {"UploadFiles/page.html", codes.writeFailed, "not a firmware image (File format error!)"},
        {"UploadFiles/large.bin", codes.tooLarge, "larger than 524288 bytes"},
        {"UploadFiles/slow.bin", codes.timedOut, "no complete image within 300 ms"},
    };
    // Wine's download service reads an answer that keeps coming over the loopback interface
    // without a pause, and without a word to the callback that would stop it.
    if (!testing::UnderWine()) {
        cases.push_back({"UploadFiles/endless.bin", codes.tooLarge, "larger than 524288 bytes"});
    }
    for (const Case& c : cases) {
        // Each case gets its own catalogue, a restored old file and a new window, so one case
        // cannot affect the next.
        Serve("[File List]\nCountEx=1\n" + Row(0, "abc", server_.Url(c.path), "", ""));
        WriteText(work_.Path() / "abc.bin", "the operator's old file");
        OpenDialog([&](CDownLoad& dialog, RecordingDownloadView& view) {
            // Short enough to keep the slow case brief. It applies to the other cases too, which
            // must fail for their own reason and code.
            dialog.SetImageDownloadTimeLimit(300ms);
            dialog.OnDownload();
            ASSERT_EQ(view.messages.size(), 1u) << c.path;
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX",
                          static_cast<unsigned long>(c.code) & 0xFFFFFFFFUL);
            const std::string headline =
                "Download failed.\n\nError = " + std::string(code) + "\n\n";
            EXPECT_EQ(view.messages[0].substr(0, headline.size()), headline) << view.messages[0];
            // The explanation may stand anywhere in the box, because its surrounding words are not
            // part of this test.
            EXPECT_NE(view.messages[0].find(c.text), std::string::npos) << view.messages[0];
            EXPECT_FALSE(view.Result().has_value());
        });
        EXPECT_EQ(ReadText(work_.Path() / "abc.bin"), "the operator's old file") << c.path;
        EXPECT_EQ(FolderEntries(work_.Path()), std::vector<std::string>{"abc.bin"}) << c.path;
        EXPECT_FALSE(window_->IsImageLoaded());
    }
}

// With no keys set, the content cannot be checked as an image. The same kind of page that is
// refused above is then saved under the row's name and the dialog confirms, but the window has no
// image loaded.
TEST_F(CDownLoadTest, WithoutImageKeysTheDownloadIsSavedUnchecked) {
    WriteText(served_.Path() / "UploadFiles/page.html", "<html></html>");
    Serve("[File List]\nCountEx=1\n" + Row(0, "abc", server_.Url("UploadFiles/page.html"), "", ""));
    Settings settings = OnlineSettings(server_.Url(kCataloguePath), "");
    settings.keys = {};
    OpenDialogWith(settings, [](CDownLoad& dialog, RecordingDownloadView& view) {
        dialog.OnDownload();
        EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(view.Result(), DialogResult::Confirmed);
    });
    EXPECT_EQ(ReadText(work_.Path() / "abc.bin"), "<html></html>");
    EXPECT_FALSE(window_->IsImageLoaded());
}

TEST_F(CDownLoadTest, ADownloadFromALocalFileAddressIsRefused) {
    // The address points to an image that exists and is valid, so the refusal can come only from
    // its scheme and not from a missing file.
    Serve("[File List]\nCountEx=1\n" +
          Row(0, "abc", "file://" + (served_.Path() / "UploadFiles/abc.bin").string(), "", ""));
    OpenDialog([](CDownLoad& dialog, RecordingDownloadView& view) {
        dialog.OnDownload();
        ASSERT_EQ(view.messages.size(), 1u);
        const std::string headline =
            FailureHeadline("Download failed.", HttpTransferCodes().unsupportedScheme);
        EXPECT_EQ(view.messages[0].substr(0, headline.size()), headline);
        EXPECT_FALSE(view.Result().has_value());
    });
    // The refusal comes before anything is written, not even an empty file.
    EXPECT_TRUE(FolderEntries(work_.Path()).empty());
}

TEST_F(CDownLoadTest, TheReleaseNotesLinkOpensOnlyWebAddresses) {
    OpenDialog([](CDownLoad& dialog, RecordingDownloadView& view) {
        dialog.OnReleaseNotesClicked();
        view.SetLinkTarget("www.example.com/notes");
        dialog.OnReleaseNotesClicked();
        EXPECT_EQ(view.opened,
                  (std::vector<std::string>{kReleaseNotesUrl, "http://www.example.com/notes"}));
        EXPECT_TRUE(view.messages.empty());

        view.SelectRow(2);  // its release-notes address is a local file
        dialog.OnListItemChanged(kItemSelected | kItemFocused);
        dialog.OnReleaseNotesClicked();
        // Still the two addresses from before: the local file was not handed to the system, and
        // the operator got a box instead.
        EXPECT_EQ(view.opened.size(), 2u);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0],
                  "Unable to open hyperlink:\n\nThere is no application associated\nwith the "
                  "given filename extension.");
    });
}

}  // namespace
}  // namespace quillmar
