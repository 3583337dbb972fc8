#include <gtest/gtest.h>

#include <unistd.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <string>

#include "common/strip_chart.h"
#include "corvale/ui/dialogs/flexure_dialog.h"
#include "corvale/ui/dialogs/focus_dialog.h"
#include "corvale/ui/dialogs/log_text_dialog.h"
#include "platform/recording_prompt.h"
#include "tests/common/qt_test_application.h"
#include "tests/corvale/setup/setup_fixture.h"

namespace corvale::dialogs {
namespace {

// Read returns the front reading and pops it only while more than one is queued, so the last
// reading repeats on every later Tick; an empty queue gives a default FocusReading.
class ScriptedStar final : public FocusStarSource {
public:
    FocusReading Read() override {
        FocusReading r = readings.empty() ? FocusReading{} : readings.front();
        if (readings.size() > 1) {
            readings.pop_front();
        }
        return r;
    }
    std::deque<FocusReading> readings;
};

TEST(FocusDialog, WidthSetsTheToneAndTheChart) {
    ScriptedStar star;
    FocusDialog dialog(star, 0.5);  // 0.5"/pixel
    dialog.show();
    // With no range chosen the chart tops at 8 and shows no decimals.
    EXPECT_DOUBLE_EQ(dialog.Chart()->Upper(), 8.0);
    EXPECT_EQ(dialog.Chart()->Decimals(), 0);

    struct Case {
        double fwhmPixels;
        int hz;
    };
    // Widths here are in pixels; at 0.5"/pixel, 1 pixel is 0.5" and 16 pixels is 8", the two ends
    // of the default range, giving 3000 and 200 Hz; 17 pixels (8.5") or a negative width gives 0.
    const Case cases[] = {{1.0, 3000}, {16.0, 200}, {17.0, 0}, {-1.0, 0}};
    for (const Case& c : cases) {
        // A single queued reading means every Tick in this case sees exactly this width.
        star.readings = {{c.fwhmPixels, 100}};
        dialog.Tick();
        EXPECT_EQ(dialog.LastFrequencyHz(), c.hz) << c.fwhmPixels;
        // The frequency is still worked out with the box unchecked; only the tone stays off.
        EXPECT_FALSE(dialog.ToneRunning());  // "Audio" is off
    }
    dialog.Audio()->setChecked(true);
    star.readings = {{4.0, 100}};
    dialog.Tick();
    EXPECT_TRUE(dialog.ToneRunning());
    star.readings = {{-1.0, 0}};  // star lost: silence
    dialog.Tick();
    EXPECT_FALSE(dialog.ToneRunning());

    dialog.SelectRange(StarSizeRange::kAllSizes);
    star.readings = {{4.0, 100}};
    dialog.Tick();
    EXPECT_DOUBLE_EQ(dialog.Chart()->Upper(), 40.0);
    EXPECT_EQ(dialog.Chart()->Decimals(), 3);
    // The expected value fits a straight line from 3000 Hz at 0.5" to 200 Hz at 40": 3000 − 2800 ×
    // 1.5 / 39.5 ≈ 2893.7, kept as 2893.
    EXPECT_EQ(dialog.LastFrequencyHz(), 2893);  // 2" in 0.5 .. 40
    EXPECT_TRUE(dialog.ToneRunning());
    // Closing the dialog must also stop a running tone.
    dialog.reject();
    EXPECT_FALSE(dialog.ToneRunning());
}

// Counts StopGuiding calls, makes StartFlexureLog return logStarts, and gives the dialog a clock
// the test can set.
class NoWindow final : public FlexureWindowHooks {
public:
    void StopGuiding() override { ++stops; }
    bool StartFlexureLog() override { return logStarts; }
    void StopFlexureLog() override {}
    double NowSeconds() override { return now; }
    int stops = 0;
    bool logStarts = false;
    double now = 0;
};

class FlexureDialogTest : public corvale::test::SetupFixture {
protected:
    // Unlinks the named block even when an assertion ended the test early; the pid in the name
    // keeps concurrent test processes apart.
    ~FlexureDialogTest() override { SharedPositionBlock::Unlink(name); }

    std::string name = "/corvale-flexure-dialog-" + std::to_string(getpid());
    Calibration calibration;
    NoWindow window;
};

TEST_F(FlexureDialogTest, ButtonsNeedAnActiveExchange) {
    // With no position block there is no exchange, so both buttons start disabled.
    FlexureDialog alone(nullptr, calibration, model, window, prompt);
    EXPECT_FALSE(alone.CalibrateButton()->isEnabled());
    EXPECT_FALSE(alone.ZeroButton()->isEnabled());

    SharedPositionBlock mine(name);
    ASSERT_EQ(mine.Open(), SharedPositionBlock::OpenCode::kCreated);
    FlexureDialog dialog(&mine, calibration, model, window, prompt);
    EXPECT_FALSE(dialog.CalibrateButton()->isEnabled());  // nobody on the other side yet

    // A second opener writing its own position is what lets CheckActivation succeed on the first;
    // the dialog only sees it after RefreshExchangeState.
    SharedPositionBlock other(name);
    ASSERT_EQ(other.Open(), SharedPositionBlock::OpenCode::kOpenedExisting);
    other.WriteOwn({100, 100});
    ASSERT_TRUE(mine.CheckActivation());
    dialog.RefreshExchangeState();
    EXPECT_TRUE(dialog.CalibrateButton()->isEnabled());
    EXPECT_TRUE(dialog.ZeroButton()->isEnabled());

    // A cancelled prompt ends the calibration; the dialog stays usable.
    dialog.SetWaitForTest([](int) {});
    dialog.SetAskForTest([](std::string_view) { return false; });
    dialog.RunCalibration();
    // Guiding is stopped once before the first prompt, even though the user then cancels.
    EXPECT_EQ(window.stops, 1);
    EXPECT_FALSE(dialog.Tracker().Calibrated());
    EXPECT_TRUE(dialog.CalibrateButton()->isEnabled());

    // A remote star that never moves is refused with a message.
    dialog.SetAskForTest([](std::string_view) { return true; });
    // Nothing writes a new remote position, so the other star stays at (100, 100) through both
    // moves and the calibration is refused with that one message.
    dialog.RunCalibration();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], kRemoteStillText);
    EXPECT_FALSE(dialog.Tracker().Calibrated());
}

TEST(LogTextDialog, CommentIsCutAtWholeCharactersWithinTheLimit) {
    LogTextDialog dialog(QStringLiteral("Enter text to add to log"));
    dialog.Field()->setMaxLength(4096);  // as if pasted past the field's own limit
    // 1022 bytes of 'a' plus a two-byte UTF-8 character make 1024 bytes, over the limit, so the
    // cut drops the whole character rather than half of it, and the "zz" after it goes too.
    dialog.Field()->setText(QString(1022, QLatin1Char('a')) + QString::fromUtf8("\xc3\xa9zz"));
    const std::string comment = dialog.Comment();
    EXPECT_EQ(comment.size(), 1022u);  // the two-byte character does not fit
    dialog.Field()->setText(QStringLiteral("clouds at 23:10"));
    EXPECT_EQ(dialog.Comment(), "clouds at 23:10");
}

}  // namespace
}  // namespace corvale::dialogs
