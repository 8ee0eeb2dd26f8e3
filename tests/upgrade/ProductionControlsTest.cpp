/*
 * Runs the upgrade dialog against a simulated device and checks how its production controls behave
 * during a run and on timer ticks. Most tests flash an image first, then change a control or the
 * watch mode and call OnTimer by hand, so no real timer is involved.
 */
#include <gtest/gtest.h>

#include "UpgradeFixture.h"

namespace quillmar::testing {
namespace {

constexpr int kWatch = 1;

class ProductionControlsTest : public ::testing::Test, public HidBench {};

TEST_F(ProductionControlsTest, TheDataPhaseWritesTheStoredValuesIntoTheControls) {
    dialog_.SetStoredSerialNumber("ZC24110007");
    // The opposite of what the run is expected to leave, so the check below cannot pass on an
    // untouched control.
    view_.SetChecked(Control::AutoCheck, true);  // put there before the run: replaced
    view_.SetText(Control::SerialNumber, "typed");
    Flash(Image(64));
    EXPECT_EQ(view_.Text(Control::SerialNumber), "ZC24110007");
    EXPECT_FALSE(view_.IsChecked(Control::AutoCheck));
    // at() throws when no message was shown, which fails the test instead of reading past the end.
    EXPECT_EQ(view_.messages.at(0).caption, "Success");
}

TEST_F(ProductionControlsTest, AutoSuppressesTheSuccessBoxOnly) {
    // Ticked from inside the run, because a tick made beforehand is replaced by the stored value.
    view_.onPump = [&] { view_.SetChecked(Control::AutoCheck, true); };
    Flash(Image(64));
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
}

TEST_F(ProductionControlsTest, ServerShowsTheHiddenStatusTextAgain) {
    Flash(Image(64));
    view_.Show(Control::StatusText, false);
    // This first tick shows that the timer alone does not bring the text back.
    dialog_.OnTimer(2);
    EXPECT_FALSE(view_.IsVisible(Control::StatusText));
    view_.SetChecked(Control::ServerCheck, true);
    dialog_.OnTimer(2);
    EXPECT_TRUE(view_.IsVisible(Control::StatusText));
}

TEST_F(ProductionControlsTest, TheSerialNumberCompletionStepAdvancesTheNumber) {
    Flash(Image(64));
    // The step counts on from the number in the control: 41 becomes 42, in the stored value and
    // the control alike.
    view_.SetText(Control::SerialNumber, "ZC24110041");
    dialog_.SetWatchMode(CQuillmarDlg::kWatchSetSnDone);
    dialog_.OnTimer(kWatch);
    EXPECT_EQ(view_.Text(Control::StatusText), "Set SN successfully!");
    EXPECT_EQ(dialog_.StoredSerialNumber(), "ZC24110042");
    EXPECT_EQ(view_.Text(Control::SerialNumber), "ZC24110042");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
    EXPECT_FALSE(dialog_.UpdateInProgress());
    // Must stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(sim_.RecordedTone().notes.empty());
    EXPECT_EQ(sim_.RecordedTone().notes.back().frequencyHz, 2500u);
    EXPECT_EQ(sim_.RecordedTone().notes.back().durationMs, 1000u);
}

TEST_F(ProductionControlsTest, ASerialNumberLongerThanTenCharactersIsRefused) {
    dialog_.SetStoredSerialNumber("ZC24110001");
    // Eleven characters, one over the limit; the stored number must survive the refusal.
    view_.SetText(Control::SerialNumber, "ZC241100012");
    EXPECT_FALSE(dialog_.ExchangeFromControls());
    EXPECT_EQ(dialog_.StoredSerialNumber(), "ZC24110001");
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].icon, MessageIcon::Warning);
}

}  // namespace
}  // namespace quillmar::testing
