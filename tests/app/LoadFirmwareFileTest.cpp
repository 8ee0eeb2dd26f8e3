/*
 * Checks what loading a firmware file does to the window: the header fields shown, the error line,
 * the Update button and the dialog's own record of a loaded image. The tests write files to a
 * temporary directory and pass them to SetFirmwarePath, or put the path in the file box and call
 * LoadFirmwareFile. A file that cannot be used clears the image loaded before it, but an empty
 * file leaves that image in place. None of these loads may raise a message box.
 */
#include <gtest/gtest.h>

#include "app/CQuillmarDlg.h"
#include "image/ImagePacker.h"
#include "platform/PathText.h"
#include "support/RecordingView.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::RecordingView;
using testing::TempDir;
using testing::TestKeys;
using testing::WriteFile;

// Gives the tests a hand on the state other parts of the window own.
class LoadingDialog : public CQuillmarDlg {
public:
    using CQuillmarDlg::CQuillmarDlg;
    void SetDeviceCount(int count) { deviceCount_ = count; }
    void SetUpdateInProgress(bool running) { updateInProgress_ = running; }
};

Settings TestSettings() {
    Settings settings;
    settings.keys = TestKeys();
    return settings;
}

class LoadFirmwareFileTest : public ::testing::Test {
protected:
    // Uses the TestKeys that the dialog also gets, and header texts that the tests look for on
    // screen.
    std::string GoodImage() {
        ImageHeaderFields fields;
        fields.version = "V3.01";
        fields.type = "Zentaris 4";
        fields.memo = "Faster charging";
        const std::string path = dir_.File("good.bin");
        WriteFile(path, PackImage(fields, RandomBytes(256, 4), ImageForm::AesHeader, TestKeys()));
        return path;
    }

    void ExpectNoImageShown() {
        for (Control c : {Control::VersionCaption, Control::TypeCaption, Control::MemoCaption}) {
            EXPECT_FALSE(view_.IsVisible(c)) << ControlId(c);
        }
        for (Control c : {Control::VersionValue, Control::TypeValue, Control::MemoValue}) {
            EXPECT_EQ(view_.Text(c), "") << ControlId(c);
        }
        EXPECT_FALSE(view_.IsEnabled(Control::Update));
        EXPECT_FALSE(dialog_.IsImageLoaded());
    }

    TempDir dir_;
    RecordingView view_;
    LoadingDialog dialog_{view_, TestSettings()};
};

TEST_F(LoadFirmwareFileTest, GoodImageShowsItsHeader) {
    // Shown beforehand, so the test proves that a good load hides an earlier error.
    view_.Show(Control::FileError, true);
    EXPECT_TRUE(dialog_.SetFirmwarePath(GoodImage()));

    for (Control c : {Control::VersionCaption, Control::TypeCaption, Control::MemoCaption}) {
        EXPECT_TRUE(view_.IsVisible(c)) << ControlId(c);
    }
    EXPECT_EQ(view_.Text(Control::VersionValue), "V3.01");
    EXPECT_EQ(view_.Text(Control::TypeValue), "Zentaris 4");
    EXPECT_EQ(view_.Text(Control::MemoValue), "Faster charging");
    EXPECT_FALSE(view_.IsVisible(Control::FileError));
    EXPECT_TRUE(dialog_.IsImageLoaded());
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(LoadFirmwareFileTest, UpdateButtonFollowsDevicesAndRuns) {
    const std::string path = GoodImage();
    struct Case {
        int devices;
        bool running;
        bool enabledBefore;
        bool enabledAfter;
    };
    // Between runs a load sets the button by the device count alone, so 0 devices turn an enabled
    // button off and 1 turns a disabled one on. During a run it stays as it was, even with 2
    // devices.
    const Case cases[] = {
        {0, false, true, false},  // nothing to update
        {1, false, false, true},
        {2, true, false, false},  // a run decides the button itself
        {2, true, true, true},
    };
    for (const Case& c : cases) {
        dialog_.SetDeviceCount(c.devices);
        dialog_.SetUpdateInProgress(c.running);
        view_.Enable(Control::Update, c.enabledBefore);
        dialog_.SetFirmwarePath(path);
        EXPECT_EQ(view_.IsEnabled(Control::Update), c.enabledAfter)
            << c.devices << " devices, running " << c.running;
    }
}

TEST_F(LoadFirmwareFileTest, FailuresEmptyTheInformationAndSayWhy) {
    // One byte over the capacity, the smallest size that has to be refused as too big.
    WriteFile(dir_.File("big.bin"), std::vector<std::uint8_t>(FirmwareImage::kCapacity + 1));
    WriteFile(dir_.File("short.bin"), RandomBytes(100, 1));
    struct Case {
        std::string path;
        std::string error;
        bool errorShown;
    };
    // Only a file that was read and refused gets an error text. A missing file or a directory
    // gives none, yet it still clears the information.
    std::vector<Case> cases = {
        {dir_.File("big.bin"), "The file is big!", true},
        {dir_.File("short.bin"), "File format error!", true},
        {dir_.File("missing.bin"), "", false},
        {Utf8FromPath(dir_.Path()), "", false},
    };
    // Typed into the file box, a FIFO with no writer must not hold the window in open().
    for (const std::string& path : testing::NonRegularFiles(dir_)) {
        cases.push_back({path, "", false});
    }
    const std::string good = GoodImage();
    for (const Case& c : cases) {
        dialog_.SetDeviceCount(1);
        // A good load comes before each bad one, and with one device it enables Update. Without it
        // the fields would be empty already and the checks would prove nothing.
        ASSERT_TRUE(dialog_.SetFirmwarePath(good));
        EXPECT_FALSE(dialog_.SetFirmwarePath(c.path));
        ExpectNoImageShown();
        EXPECT_EQ(view_.Text(Control::FileError), c.error) << c.path;
        EXPECT_EQ(view_.IsVisible(Control::FileError), c.errorShown) << c.path;
    }
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(LoadFirmwareFileTest, EmptyFileChangesNothing) {
    dialog_.SetDeviceCount(1);
    ASSERT_TRUE(dialog_.SetFirmwarePath(GoodImage()));
    WriteFile(dir_.File("empty.bin"), {});

    // The result is false although the earlier image stays loaded, so callers must not take false
    // to mean that no image is there.
    EXPECT_FALSE(dialog_.SetFirmwarePath(dir_.File("empty.bin")));
    // Nothing on screen tells, but the result does, for the command line to say so.
    EXPECT_EQ(dialog_.LastLoad().outcome, LoadOutcome::Empty);
    EXPECT_TRUE(dialog_.IsImageLoaded());
    EXPECT_TRUE(view_.IsEnabled(Control::Update));
    EXPECT_EQ(view_.Text(Control::VersionValue), "V3.01");
    EXPECT_TRUE(view_.IsVisible(Control::VersionCaption));
}

TEST_F(LoadFirmwareFileTest, TypingAPathLoadsOnEveryKeystrokeWithoutMessages) {
    const std::string path = GoodImage();
    for (std::size_t length = 1; length <= path.size(); ++length) {
        view_.SetText(Control::FileName, path.substr(0, length));
        // Each shorter prefix of the path must fail quietly, and only the last step, with the full
        // path, loads the image.
        EXPECT_EQ(dialog_.LoadFirmwareFile(), length == path.size());
    }
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.Text(Control::VersionValue), "V3.01");
}

}  // namespace
}  // namespace quillmar
