#include <gtest/gtest.h>

#include <set>
#include <string>

#include "UpgradeFixture.h"
#include "upgrade/RunTexts.h"

namespace quillmar::testing {
namespace {

using Faults = sim::HidBootloaderFaults;

class HidUpgradeTest : public ::testing::Test, public HidBench {
protected:
    // The state shared by runs that end in an error box. It expects exactly one message, so a test
    // that runs more than once has to clear the list in between.
    void ExpectFailure(const std::string& text) {
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_EQ(view_.messages[0].text, text);
        EXPECT_EQ(view_.messages[0].caption, "Error");
        EXPECT_EQ(view_.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
        EXPECT_FALSE(dialog_.UpdateInProgress());
        EXPECT_FALSE(view_.IsVisible(Control::StatusText));
        EXPECT_FALSE(view_.IsVisible(Control::Progress));
        // Enabled again, unless the device list the run left behind is empty.
        EXPECT_EQ(view_.IsEnabled(Control::Update), dialog_.DeviceCount() != 0);
        // A failed run has no return to wait for, so the watch is not started.
        EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchIdle);
    }
};

// `length` counts the body's bytes without the header. A `passThrough` of 0 has the body masked on
// the wire; the other values used here send it as it is.
struct SuccessCase {
    std::size_t length;
    std::uint8_t passThrough;
    ImageForm form;
};
// Found by GoogleTest to name the case in a failure. The int conversion keeps the byte from being
// printed as a character.
void PrintTo(const SuccessCase& c, std::ostream* out) {
    *out << "L=" << c.length << " P=" << int{c.passThrough} << " " << ToString(c.form);
}

class HidSuccessTest : public HidUpgradeTest, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(HidSuccessTest, DeviceHoldsExactlyTheBody) {
    const SuccessCase& param = GetParam();
    const TestImage image = Image(param.length, param.passThrough, param.form);
    Flash(image);

    EXPECT_TRUE(device_->Complaints().empty()) << device_->Complaints().front();
    ASSERT_TRUE(device_->Complete());
    EXPECT_EQ(device_->Body(), image.body);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].caption, "Success");
    EXPECT_EQ(view_.messages[0].icon, MessageIcon::None);
    EXPECT_TRUE(view_.messages[0].text.starts_with("Upgrade completion! ("));
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_TRUE(view_.IsVisible(Control::StatusText));
    EXPECT_FALSE(view_.IsVisible(Control::Progress));
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kRunning);
    EXPECT_TRUE(dialog_.UpdateInProgress());
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
    // After the type check, and after the last block into its new firmware.
    EXPECT_EQ(device_->Restarts(), 2);
    EXPECT_TRUE(dialog_.ListBoxLive());
    // The run pumps before every block; the blocks are counted on the progress bar.
    const int blocks = static_cast<int>((param.length + 63) / 64);
    EXPECT_EQ(view_.ProgressUpper(), blocks);
    EXPECT_EQ(view_.ProgressPosition(), blocks == 0 ? 0 : blocks - 1);
    EXPECT_GE(view_.pumps, blocks);
}

// Covers an empty body, one byte more than a block, and the largest body that fits beside the
// header, in both image forms and with both kinds of pass-through value.
INSTANTIATE_TEST_SUITE_P(Bodies, HidSuccessTest,
                         ::testing::Values(SuccessCase{0, 0, ImageForm::WholeFileTripleDes},
                                           SuccessCase{65, 0, ImageForm::AesHeader},
                                           SuccessCase{65, 1, ImageForm::AesHeader},
                                           SuccessCase{1000, 0, ImageForm::WholeFileTripleDes},
                                           SuccessCase{1000, 7, ImageForm::WholeFileTripleDes},
                                           SuccessCase{FirmwareImage::kCapacity -
                                                           FirmwareImage::kHeaderSize,
                                                       0, ImageForm::WholeFileTripleDes}));

// A run reads the file in the file box anew: the error of an earlier load of it does not stay
// on through the run.
TEST_F(HidUpgradeTest, ARunClearsTheErrorOfAnEarlierLoad) {
    const TestImage image = Image(1000);
    const std::vector<std::uint8_t> good = ReadFile(image.path);
    // The length is kept, so only the content makes the file bad.
    WriteFile(image.path, RandomBytes(good.size(), 5));
    dialog_.SetFirmwarePath(image.path);
    ASSERT_EQ(view_.Text(Control::FileError), "File format error!");
    ASSERT_TRUE(view_.IsVisible(Control::FileError));

    // Only the file changes here, not the path in the dialog. The run succeeds only because it
    // reads the file again.
    WriteFile(image.path, good);
    dialog_.OnUpdate();

    ASSERT_TRUE(device_->Complete());
    EXPECT_FALSE(view_.IsVisible(Control::FileError));
    EXPECT_EQ(view_.Text(Control::FileError), "");
}

TEST_F(HidUpgradeTest, ARunTakesExactlyItsPausesWithAnInstantDevice) {
    device_->Timing() = sim::SimRestartTiming{.listedAfterMs = 0, .offBusMs = 0};
    dialog_.SetFirmwarePath(Image(1000).path);
    const std::uint64_t start = clock_.NowMs();
    dialog_.OnUpdate();
    // The reconnect wait's 1000 ms (the device is back at the first poll), 1 ms of busy wait
    // after each of the 16 blocks, 100 ms at the success ending.
    EXPECT_EQ(clock_.NowMs() - start, 1000u + 16 + 100);
    // The figure is taken before the ending's pause: 1016 ms.
    EXPECT_EQ(view_.messages.at(0).text, "Upgrade completion! (1.01 Sec)");
}

TEST_F(HidUpgradeTest, PassThroughSendsTheBodyUnchangedWithTheDeviceTypeAsMode) {
    const TestImage image = Image(65, 1, ImageForm::AesHeader);
    Flash(image);
    ASSERT_TRUE(device_->Complete());
    EXPECT_EQ(device_->TransferMode(), kChargerType);
    // Two whole blocks: the second carries the last body byte and then the buffer's own bytes.
    const std::vector<std::uint8_t>& wire = device_->WireBytes();
    // 65 body bytes fill two blocks of 64, so 63 bytes follow the body.
    ASSERT_EQ(wire.size(), 128u);
    EXPECT_TRUE(std::equal(image.body.begin(), image.body.end(), wire.begin()));
    EXPECT_TRUE(std::all_of(wire.begin() + 65, wire.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(HidUpgradeTest, ZeroPassThroughMasksTheBodyAndSendsModeOne) {
    const TestImage image = Image(1000, 0);
    Flash(image);
    ASSERT_TRUE(device_->Complete());
    EXPECT_EQ(device_->TransferMode(), 1u);
    const std::vector<std::uint8_t>& wire = device_->WireBytes();
    // The wire must differ from the body while the device ends up with the original, which shows
    // that the masking took place and was undone.
    EXPECT_FALSE(std::equal(image.body.begin(), image.body.end(), wire.begin()));
    EXPECT_EQ(device_->Body(), image.body);
}

TEST_F(HidUpgradeTest, TwoTypeCheckNaksEndWithTheTypeMismatch) {
    device_->Faults().typeCheck = Faults::Reply::Nak;
    // One refusal for each attempt. With a single one the second attempt would go through.
    device_->Faults().typeCheckTimes = 2;
    Flash(Image(64));
    ExpectFailure("8003: The update file is in inconformity with the device.");
    EXPECT_EQ(device_->TypeChecks(), 2);
    EXPECT_TRUE(view_.SawStatus("Connecting again..."));
}

TEST_F(HidUpgradeTest, OneTypeCheckNakIsRetriedFromTheStart) {
    device_->Faults().typeCheck = Faults::Reply::Nak;
    device_->Faults().typeCheckTimes = 1;
    const TestImage image = Image(64);
    Flash(image);
    EXPECT_EQ(device_->Body(), image.body);
    // The second check shows that the retry begins again at the type check and not at the start
    // packet.
    EXPECT_EQ(device_->TypeChecks(), 2);
    EXPECT_TRUE(view_.SawStatus("Connecting again..."));
}

TEST_F(HidUpgradeTest, NoTypeCheckReplyGoesStraightToTheStartPacket) {
    device_->Faults().typeCheck = Faults::Reply::Silence;
    device_->Faults().typeCheckTimes = 1;
    const TestImage image = Image(64);
    Flash(image);
    EXPECT_EQ(device_->Body(), image.body);
    EXPECT_EQ(device_->TypeChecks(), 1);
    EXPECT_EQ(device_->Restarts(), 1) << "only the one into its new firmware";
}

struct StartFailureCase {
    Faults::Reply fault;
    const char* text;
};
void PrintTo(const StartFailureCase& c, std::ostream* out) {
    *out << c.text;
}

class HidStartFailureTest : public HidUpgradeTest,
                            public ::testing::WithParamInterface<StartFailureCase> {};

// Failed starts are counted over the whole run. Because the count is not reset, the second attempt
// has no retries left after the first has used five.
TEST_P(HidStartFailureTest, TheCountIsSharedByBothAttempts) {
    device_->Faults().start = GetParam().fault;
    device_->Faults().startTimes = 6;
    Flash(Image(64));
    ExpectFailure(GetParam().text);
    // Five failed starts end the first attempt; the first failed start of the second ends the run.
    EXPECT_EQ(device_->StartPackets(), 6);
    EXPECT_EQ(device_->TypeChecks(), 2);
}

// The code tells how the start failed: 1001 for no reply, 1002 for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Replies, HidStartFailureTest,
    ::testing::Values(StartFailureCase{Faults::Reply::Silence, "1001: Error communication.\n"},
                      StartFailureCase{Faults::Reply::Nak, "1002: Error communication.\n"}));

TEST_F(HidUpgradeTest, EachStartPacketCarriesAFreshChallenge) {
    device_->Faults().start = Faults::Reply::Silence;
    device_->Faults().startTimes = 3;
    Flash(Image(64));
    const std::vector<std::uint32_t> challenges = device_->Challenges();
    // Three unanswered starts and the one that succeeds, all within the first attempt.
    ASSERT_EQ(challenges.size(), 4u);
    for (const std::uint32_t challenge : challenges) {
        EXPECT_LE(challenge, 32767u);
    }
    // Only "not all equal" is required, because random values from 0 to 32767 may repeat by
    // chance.
    EXPECT_FALSE(std::all_of(challenges.begin(), challenges.end(),
                             [&](std::uint32_t c) { return c == challenges[0]; }));
}

TEST_F(HidUpgradeTest, AWrongCheckWordFailsTheAttempt) {
    device_->Faults().start = Faults::Reply::Garbage;
    // One wrong word for each attempt is enough to fail the run: unlike silence or a refusal, it
    // is not retried within the attempt.
    device_->Faults().startTimes = 2;
    Flash(Image(64));
    ExpectFailure("1003: Error communication.\n");
}

TEST_F(HidUpgradeTest, EndlessAnswerNaksEndTheRun) {
    device_->Faults().answerNaks = -1;
    Flash(Image(64));
    ExpectFailure("1010: Error communication.\n");
    // The same pattern as with failed starts: the count of refusals is carried into the second
    // attempt.
    EXPECT_EQ(device_->Answers(), 6);  // five in the first attempt, one in the second
}

TEST_F(HidUpgradeTest, AnAnswerNakGoesBackToTheReconnectWait) {
    device_->Faults().answerNaks = 2;
    const TestImage image = Image(64);
    Flash(image);
    EXPECT_EQ(device_->Body(), image.body);
    EXPECT_EQ(device_->TypeChecks(), 1);
    // The first start plus one for each of the two refusals. The single type check shows that all
    // three belong to the same attempt.
    EXPECT_EQ(device_->StartPackets(), 3);
}

// A fault holds each affected write for delayMs and then lets it pass or fail; `times` of -1 means
// that it does not wear off.
struct SlowWriteCase {
    sim::SimHidWriteFault fault;
    const char* failure;  // nullptr: the run goes on to write the whole body
};
void PrintTo(const SlowWriteCase& c, std::ostream* out) {
    *out << c.fault.delayMs << " ms" << (c.fault.fails ? " then failing" : "") << ", "
         << c.fault.times << " times";
}

class HidSlowWriteTest : public HidUpgradeTest,
                         public ::testing::WithParamInterface<SlowWriteCase> {};

TEST_P(HidSlowWriteTest, TheWindowIsPumpedThroughSlowWritesAndTheRunEndsOrGoesOn) {
    std::vector<std::uint64_t> pumps;
    // Records the simulated time of each pump, so that the pumps during the first write can be
    // counted afterwards.
    view_.onPump = [&] { pumps.push_back(clock_.NowMs()); };
    sim_.Hid().SlowWrites(GetParam().fault);
    const TestImage image = Image(640);
    const std::uint64_t start = clock_.NowMs();

    Flash(image);

    // The first write (the type-check record) starts at once: the window is pumped all through it.
    const auto duringFirstWrite = std::count_if(pumps.begin(), pumps.end(), [&](std::uint64_t at) {
        return at > start && at < start + GetParam().fault.delayMs;
    });
    // Expects a pump about every 20 ms, with two to spare for the ends of the interval: at least
    // 198 for 4000 ms and 248 for 5000 ms.
    EXPECT_GE(duringFirstWrite, static_cast<long>(GetParam().fault.delayMs / 20) - 2);
    if (GetParam().failure == nullptr) {
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_EQ(view_.messages[0].caption, "Success");
        EXPECT_EQ(device_->Body(), image.body);
    } else {
        ExpectFailure(GetParam().failure);
    }
}

// When all writes fail, the start packets are lost as well. That looks like a device that does not
// reply, hence 1001.
INSTANTIATE_TEST_SUITE_P(
    Writes, HidSlowWriteTest,
    ::testing::Values(SlowWriteCase{{.delayMs = 4000, .fails = false, .times = 1}, nullptr},
                      // A lost type-check record is a missing reply: the start follows.
                      SlowWriteCase{{.delayMs = 5000, .fails = true, .times = 1}, nullptr},
                      SlowWriteCase{{.delayMs = 5000, .fails = true, .times = -1},
                                    "1001: Error communication.\n"}));

struct ComeBackCase {
    Faults::ComeBack comeBack;
    const char* text;  // of the second attempt's failure
};
void PrintTo(const ComeBackCase& c, std::ostream* out) {
    *out << "come back " << static_cast<int>(c.comeBack) << ": " << c.text;
}

class HidComeBackTest : public HidUpgradeTest,
                        public ::testing::WithParamInterface<ComeBackCase> {};

// The first attempt uses up its polls without finding its device, and the second fails when it
// opens the device. The box therefore shows the open error, not the end of the wait.
TEST_P(HidComeBackTest, ADeviceThatIsNotRecognisedFailsAfterFiftyPolls) {
    device_->Faults().comeBack = GetParam().comeBack;
    const std::uint64_t before = clock_.NowMs();
    Flash(Image(64));
    ExpectFailure(GetParam().text);
    EXPECT_TRUE(view_.SawStatus("Connecting again..."));
    // A reconnect wait: 1000 ms, then 50 polls with 200 ms after each.
    EXPECT_GE(clock_.NowMs() - before, 1000 + 50 * 200);
    EXPECT_GE(view_.pumps, 50);  // every poll lets the window's events run
    // Neither attempt reached a start packet, so a device that turned up in the wrong place or
    // with another serial number was not written to.
    EXPECT_EQ(device_->StartPackets(), 0);
}

// In each the second attempt opens the run's device where it was and finds it gone or another
// device there.
INSTANTIATE_TEST_SUITE_P(
    Ways, HidComeBackTest,
    ::testing::Values(ComeBackCase{Faults::ComeBack::OtherIndex, "8001: Error opening USB HID"},
                      ComeBackCase{Faults::ComeBack::OtherSerial, "8001: Error opening USB HID"},
                      ComeBackCase{Faults::ComeBack::Never, "8001: Error opening USB HID"}));

// `times` decides the outcome: one failure is made good by the second attempt, two failures use up
// both.
struct BlockFailureCase {
    Faults::Reply fault;
    int times;
    const char* text;  // empty: the retry succeeds
};
void PrintTo(const BlockFailureCase& c, std::ostream* out) {
    *out << "fault " << static_cast<int>(c.fault) << " x" << c.times << " " << c.text;
}

class HidBlockFailureTest : public HidUpgradeTest,
                            public ::testing::WithParamInterface<BlockFailureCase> {};

TEST_P(HidBlockFailureTest, ABlockFailureEndsTheAttempt) {
    device_->Faults().block = GetParam().fault;
    // A body of 1000 bytes has 16 blocks, so blocks have already been written when the fault
    // strikes and more are still to come.
    device_->Faults().blockIndex = 3;
    device_->Faults().blockTimes = GetParam().times;
    const TestImage image = Image(1000);
    Flash(image);
    // Wrapped in a string so that the content is compared and not the pointer.
    if (std::string(GetParam().text).empty()) {
        // The retry sends the body from its beginning: the device holds all of it, although the
        // first attempt broke off partway.
        EXPECT_EQ(device_->Body(), image.body);
        EXPECT_EQ(device_->TypeChecks(), 2);
        EXPECT_EQ(view_.messages.at(0).caption, "Success");
    } else {
        ExpectFailure(GetParam().text);
    }
}

// Code 1009 stands for a refused block and 1008 for one without a reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, HidBlockFailureTest,
    ::testing::Values(BlockFailureCase{Faults::Reply::Nak, 1, ""},
                      BlockFailureCase{Faults::Reply::Silence, 1, ""},
                      BlockFailureCase{Faults::Reply::Nak, 2, "1009: Error communication.\n"},
                      BlockFailureCase{Faults::Reply::Silence, 2, "1008: Error communication.\n"}));

TEST_F(HidUpgradeTest, SlowRepliesWithinTheTimeOutsStillSucceed) {
    // Delays the replies by 1500 ms, which the run has to bear at each step that waits for one.
    device_->Faults().replyDelayMs = 1500;
    const TestImage image = Image(128);
    Flash(image);
    EXPECT_EQ(device_->Body(), image.body);
}

TEST_F(HidUpgradeTest, ImageFailuresEndWithoutOpeningTheDevice) {
    dialog_.SetFirmwarePath(Image(64).path);
    // Changes only the text in the file box, after a good image was loaded. The run goes by the
    // box, so the image in memory must not be used in its place.
    view_.SetText(Control::FileName, dir_.File("missing.bin"));
    dialog_.OnUpdate();
    ExpectFailure("Error open file");
    EXPECT_FALSE(dialog_.IsImageLoaded());
    EXPECT_EQ(device_->TypeChecks(), 0);

    // The next run adds no box of its own, so the list has to be empty for the check below to mean
    // anything.
    view_.messages.clear();
    WriteFile(dir_.File("junk.bin"), RandomBytes(1024, 5));
    view_.SetText(Control::FileName, dir_.File("junk.bin"));
    dialog_.OnUpdate();
    // An unreadable format is reported beside the file name and not in a box, yet the run still
    // counts as failed.
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.Text(Control::FileError), "File format error!");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
    EXPECT_EQ(device_->TypeChecks(), 0);
}

TEST_F(HidUpgradeTest, TheRunSendsItsOwnCopyWhenAFileIsLoadedDuringIt) {
    const TestImage first = Image(1000);
    const TestImage other = MakeImageFile(dir_, "other.bin", 2000, kChargerType, 0);
    dialog_.SetFirmwarePath(first.path);
    bool loaded = false;
    view_.onPump = [&] {
        // Waits for the data phase, when part of the first body may already be on the device. The
        // flag keeps the load to one, since the pump comes again for later blocks.
        if (!loaded && view_.Text(Control::StatusText) == "Upgrading ...") {
            loaded = true;
            dialog_.SetFirmwarePath(other.path);
        }
    };
    dialog_.OnUpdate();
    // Without this the test would also pass if the second file had never been loaded.
    EXPECT_TRUE(loaded);
    EXPECT_EQ(device_->Body(), first.body);
}

TEST_F(HidUpgradeTest, AMissingProtocolWordIsReportedWithTheSettingsFile) {
    Settings settings = TestSettings();
    // The key is left unset, not zero: the run must refuse before it opens the device.
    settings.hidProtocolWord.reset();
    settings.path = dir_.File("quillmar.ini");
    CQuillmarDlg dialog(view_, platform_, settings);
    // This second dialog shares the view and the platform but starts with a list of its own, which
    // has to be filled before a run.
    dialog.RefreshDeviceList();
    dialog.SetFirmwarePath(Image(64).path);
    dialog.OnUpdate();
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_NE(view_.messages[0].text.find("HidProtocolWord"), std::string::npos);
    EXPECT_NE(view_.messages[0].text.find(settings.path), std::string::npos);
    EXPECT_EQ(device_->TypeChecks(), 0);
}

TEST(RunTextsTest, ElapsedTimeIsCutToHundredths) {
    EXPECT_EQ(CompletionText(12050), "Upgrade completion! (12.05 Sec)");
    // Cut, not rounded: 999 ms gives 0.99 and not 1.00.
    EXPECT_EQ(CompletionText(999), "Upgrade completion! (0.99 Sec)");
    EXPECT_EQ(CompletionText(0), "Upgrade completion! (0.00 Sec)");
}

TEST(RunTextsTest, EachFailureHasItsCodeAndText) {
    struct Case {
        RunFailure failure;
        RunProtocol protocol;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {RunFailure::OpenFailed, RunProtocol::Hid, 8001, "8001: Error opening USB HID"},
        {RunFailure::NotBack, RunProtocol::Hid, 8002, "8002: Error opening USB HID"},
        {RunFailure::TypeRefused, RunProtocol::Hid, 8003,
         "8003: The update file is in inconformity with the device."},
        {RunFailure::NoBlockReply, RunProtocol::Hid, 1008, "1008: Error communication.\n"},
        {RunFailure::AnswersRefused, RunProtocol::Hid, 1010, "1010: Error communication.\n"},
        {RunFailure::OpenFailed, RunProtocol::Serial, 0, "Error opening COM port"},
        {RunFailure::TypeRefused, RunProtocol::Serial, 0,
         "The update file is in inconformity with the device."},
        {RunFailure::SerialBlockRefused, RunProtocol::Serial, 0, "Error communication.\n2"},
        {RunFailure::ImageTooBig, RunProtocol::Serial, 0, "The file is big!"},
        {RunFailure::ImageFormat, RunProtocol::Hid, 0, "File format error!"},
        {RunFailure::Stopped, RunProtocol::Hid, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FailureCode(c.failure, c.protocol), c.code);
        EXPECT_EQ(FailureMessage(c.failure, c.protocol), c.text);
    }
    EXPECT_EQ(FailureMessage(RunFailure::NotBackAfterWrite, RunProtocol::Hid, 1500),
              "The device did not come back within 1.5 s");
}

// Every HID failure with a code says that code first, and no two failures share one.
TEST(RunTextsTest, HidCodesAreUniqueAndLeadTheirTexts) {
    std::set<int> codes;
    for (int value = 0; value <= static_cast<int>(RunFailure::Stopped); ++value) {
        const auto failure = static_cast<RunFailure>(value);
        const int code = FailureCode(failure, RunProtocol::Hid);
        EXPECT_EQ(FailureCode(failure, RunProtocol::Serial), 0);
        if (code == 0) {
            continue;
        }
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_EQ(FailureMessage(failure, RunProtocol::Hid).rfind(std::to_string(code) + ": ", 0),
                  0u)
            << code;
    }
    EXPECT_EQ(codes.size(), 11u);
}

// A run is refused only when the type check is as far as any attempt came and nothing of the
// image reached the device.
TEST(RunOutcomeTest, IsRefusedOnlyWhenNoAttemptGotPastTheTypeCheck) {
    struct Case {
        RunFailure failure;
        RunPhase phase;
        std::uint32_t blocksSent;
        bool partialImage;
        bool refused;
    };
    const Case cases[] = {
        {RunFailure::TypeRefused, RunPhase::TypeCheck, 0, false, true},
        {RunFailure::TypeRefused, RunPhase::Start, 0, false, false},  // an attempt before took it
        {RunFailure::TypeRefused, RunPhase::Data, 3, true, false},
        {RunFailure::OpenFailed, RunPhase::Connecting, 0, false, false},
        {RunFailure::BlockRefused, RunPhase::Data, 0, true, false},
    };
    for (const Case& c : cases) {
        RunOutcome outcome;
        outcome.failure = c.failure;
        outcome.phase = c.phase;
        outcome.blocksSent = c.blocksSent;
        outcome.partialImage = c.partialImage;
        EXPECT_EQ(outcome.Refused(), c.refused) << PhaseName(c.phase) << " " << c.blocksSent;
    }
}

}  // namespace
}  // namespace quillmar::testing
