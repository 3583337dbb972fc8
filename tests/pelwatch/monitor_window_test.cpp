/*
 * Drives a MonitorWindow on its MonitorSession from the test, one Tick at a time, sending status
 * datagrams over loopback. The window's alarm callback increments a counter. The tests check the
 * setup of the three strip charts, the colours drawn for recorded guiding, a lost star and no
 * data, the star box marker, the options dialog moving the port, night vision's red-on-black
 * drawing, and the help and options dialogs.
 */
#include "pelwatch/monitor_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPalette>
#include <QPushButton>

#include "pelwatch/monitor_dialogs.h"
#include "tests/common/qt_test_application.h"
#include "tests/pelwatch/loopback_replay.h"

namespace corvale::pelwatch {
namespace {

using test::LoopbackSender;
using test::NoStarText;
using test::StatusText;

// The window on a loopback port with its timer stopped: the test is the clock.
class MonitorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.Listen(0, "127.0.0.1"));
        window = std::make_unique<MonitorWindow>(
            session, MonitorSettings{}, [this] { ++alarms; }, false);
        window->resize(800, 560);
        window->show();  // offscreen: lays the panels out at their size
    }

    // Runs `seconds` worth of ticks. If a datagram is given, it is sent on the first tick of each
    // second, as a sender sending once per second would.
    void Seconds(int seconds, const std::string& datagram = {}) {
        for (int i = 0; i < seconds * StatusMonitor::kTicksPerSecond; ++i) {
            if (!datagram.empty() && i % StatusMonitor::kTicksPerSecond == 0) {
                sender.Send(session.Port(), datagram);
            }
            window->Tick();
        }
    }

    // The colour a chart shows at the right end of its newest segment for `value`.
    static QColor NewestAt(StripChart& chart, double value) {
        // Samples 2 pixels inside the plot's right edge, on the row where `value` is drawn.
        return chart.Picture().pixelColor(chart.PlotRect().right() - 2, chart.RowOf(value));
    }

    // Grabs the rendered star box and reads its centre pixel.
    QColor BoxCentre() {
        const QImage image = window->StarBox().grab().toImage();
        return image.pixelColor(window->StarBox().Box().center());
    }

    MonitorSession session;
    LoopbackSender sender;
    int alarms = 0;
    std::unique_ptr<MonitorWindow> window;
};

TEST_F(MonitorWindowTest, ChartsAreSetUpAsTheMonitorShowsThem) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wendimar"));
    StripChart& fwhm = window->FwhmChart();
    EXPECT_EQ(fwhm.Upper(), 8.0);
    EXPECT_EQ(fwhm.Decimals(), 0);
    EXPECT_EQ(fwhm.VerticalLabel(), QStringLiteral("FWHM, Seeing"));
    EXPECT_EQ(fwhm.TraceCount(), 2);
    EXPECT_EQ(fwhm.TraceColour(1), QColor(255, 128, 0));
    StripChart& error = window->ErrorChart();
    EXPECT_EQ(error.Lower(), -3.0);
    EXPECT_EQ(error.Decimals(), 1);
    EXPECT_EQ(error.VerticalLabel(), QStringLiteral("Err E/N\""));
    EXPECT_EQ(error.TraceColour(1), QColor(255, 50, 50));
    StripChart& intensity = window->IntensityChart();
    EXPECT_EQ(intensity.Upper(), 256.0);
    EXPECT_EQ(intensity.TraceCount(), 1);
    for (StripChart* chart : {&fwhm, &error, &intensity}) {
        EXPECT_EQ(chart->BackgroundColour(), QColor(0, 0, 64));
        EXPECT_EQ(chart->GridColour(), QColor(192, 192, 255));
        EXPECT_EQ(chart->HorizontalLabel(), QStringLiteral("Time"));
    }
    EXPECT_TRUE(window->AlarmBox().isChecked());
}

TEST_F(MonitorWindowTest, RecordedGuidingDrawsTheValuesAndARedMarker) {
    test::Replay replay(test::LoadRecording("guiding_session.txt"), session.Port());
    int tick = 0;
    while (!replay.Done()) {
        replay.Before(++tick);
        window->Tick();
    }
    // Up to the next whole second, so that the charts took the last values.
    while (session.Monitor().TickCount() != 0) {
        window->Tick();
    }
    const MonitorDisplay& shown = session.Monitor().Display();
    ASSERT_TRUE(shown.HasStar());
    ASSERT_TRUE(shown.guiding);
    // White traces OR-ed onto the dark blue background show white.
    EXPECT_EQ(NewestAt(window->FwhmChart(), shown.fwhm), QColor(255, 255, 255));
    EXPECT_EQ(NewestAt(window->IntensityChart(), shown.intensity), QColor(255, 255, 255));
    // Only the red channel is checked on the error chart, where the red trace lies at the
    // east-west error.
    EXPECT_EQ(NewestAt(window->ErrorChart(), shown.errorWestEast).red(), 255);
    EXPECT_EQ(window->StarBox().View().shape, MarkerShape::kCircle);
    // The box's centre shows the white fill because the marker sits off centre, at the star. The
    // marker's own pixel is red.
    EXPECT_EQ(BoxCentre().rgb(), QColor(255, 255, 255).rgb());  // the star is not at the centre
    const QImage box = window->StarBox().grab().toImage();
    const StarBoxView view = window->StarBox().View();
    EXPECT_EQ(box.pixelColor(view.centreX, view.centreY), QColor(255, 50, 50));
    EXPECT_EQ(alarms, 0);
}

TEST_F(MonitorWindowTest, StarLostWhileGuidingTurnsTheBoxRedAndSoundsTheAlarm) {
    // Three seconds with a star while guiding, then 25 s without one. The alarm sounds once, 20 s
    // after the star was lost.
    Seconds(3, StatusText(320, 240, true));
    EXPECT_EQ(window->StarBox().View().fill, kWhite);
    Seconds(25, NoStarText(true));
    EXPECT_EQ(BoxCentre(), QColor(255, 50, 50));
    EXPECT_EQ(alarms, 1);
    // The test button sounds it as well.
    window->findChild<QPushButton*>(QStringLiteral("Test"))->click();
    EXPECT_EQ(alarms, 2);
    // With the alarm box unchecked, 20 more starless seconds add no alarm.
    window->AlarmBox().setChecked(false);
    Seconds(20, NoStarText(true));
    EXPECT_EQ(alarms, 2);
}

TEST_F(MonitorWindowTest, NoDataShowsABlueBoxAndFlatCharts) {
    // No datagrams at all: the box turns blue, no alarm sounds, and both charts lie at 0.
    Seconds(30);
    EXPECT_EQ(BoxCentre(), QColor(0, 0, 255));
    // FWHM and seeing both lie at 0: the orange seeing trace, drawn last, OR-ed onto the blue.
    EXPECT_EQ(NewestAt(window->FwhmChart(), 0.0), QColor(255, 128, 64));
    EXPECT_EQ(NewestAt(window->IntensityChart(), 0.0), QColor(255, 255, 255));
    EXPECT_EQ(alarms, 0);
}

TEST_F(MonitorWindowTest, CameraAndGuideParmsChangeNothingShown) {
    // A locked star with FWHM 3, then CAMERA and GUIDEPARMS datagrams. The charts keep the STATUS
    // values, and the marker is a square centred in the box.
    Seconds(2, StatusText(320, 240, false, true, 3.0));
    Seconds(1, "DEDUDEZ ASTRO CAMERA QV 01 -5 50 -10 5 1 100");
    Seconds(1, "DEDUDEZ ASTRO GUIDEPARMS QV 01 0.500 0.500 0.700 0.700 30.000 900.000 0.000 0 0");
    // The charts moved on with the same values: the newest segments are flat at 3.
    EXPECT_EQ(NewestAt(window->FwhmChart(), 3.0), QColor(255, 255, 255));
    EXPECT_EQ(window->StarBox().View().shape, MarkerShape::kSquare);
    const StarBoxView view = window->StarBox().View();
    const QRect box = window->StarBox().Box();
    EXPECT_EQ(view.centreX, box.left() + box.width() / 2);
    EXPECT_EQ(view.centreY, box.top() + box.height() / 2);
}

TEST_F(MonitorWindowTest, OptionsMoveThePortAtOnceAndSetTheFwhmRange) {
    // `probe` only finds a free port and is then released so that the window can take it.
    MonitorSession probe;
    ASSERT_TRUE(probe.Listen(0, "127.0.0.1"));
    const int newPort = probe.Port();
    probe = MonitorSession();
    const std::uint16_t oldPort = session.Port();

    // ApplyOptions rebinds the session at once and sets the FWHM chart's upper limit.
    ASSERT_TRUE(window->ApplyOptions(newPort, 12.5f));
    EXPECT_EQ(window->FwhmChart().Upper(), 12.5);
    EXPECT_EQ(window->FwhmChart().Decimals(), 0);
    EXPECT_EQ(window->Settings().port, newPort);
    sender.Send(oldPort, StatusText(320, 240, false));
    window->Tick();
    EXPECT_EQ(session.Monitor().Counts().status, 0u);
    sender.Send(static_cast<std::uint16_t>(newPort), StatusText(320, 240, false));
    window->Tick();
    EXPECT_EQ(session.Monitor().Counts().status, 1u);

    // Port 0 is refused, and the session stays on the port it has.
    EXPECT_FALSE(window->ApplyOptions(0, 8.0f));
    EXPECT_EQ(session.Port(), newPort);
}

TEST_F(MonitorWindowTest, NightVisionIsRedOnBlackEverywhere) {
    // Night vision is checked pixel by pixel: every chart and every star box pixel must have no
    // green and no blue.
    window->SetNightVision(true);
    EXPECT_TRUE(window->Settings().nightVision);
    const QColor text = window->palette().color(QPalette::WindowText);
    EXPECT_EQ(text.green(), 0);
    EXPECT_EQ(text.blue(), 0);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0, 0, 0));
    Seconds(3, StatusText(320, 240, true));
    for (StripChart* chart :
         {&window->FwhmChart(), &window->ErrorChart(), &window->IntensityChart()}) {
        const QImage& picture = chart->Picture();
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                ASSERT_EQ(pixel.green() + pixel.blue(), 0) << x << "," << y;
            }
        }
    }
    const QImage box = window->StarBox().grab().toImage();
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QColor pixel = box.pixelColor(x, y);
            ASSERT_EQ(pixel.green() + pixel.blue(), 0) << x << "," << y;
        }
    }
    // Turning it off restores the dark blue chart background.
    window->SetNightVision(false);
    EXPECT_EQ(window->FwhmChart().BackgroundColour(), QColor(0, 0, 64));
}

TEST(MonitorDialogs, HelpTellsWhenTheAlarmSounds) {
    const QStringList texts = HelpDialog::Texts();
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0], QStringLiteral("Wendimar Version 1.1"));
    EXPECT_TRUE(texts[3].contains(QStringLiteral("\n\nThe alarm will sound if the star is lost")));
    // The dialog limits its inputs: a port of 70000 becomes 65535, and a negative max FWHM is
    // replaced by a positive one.
    OptionsDialog options(70000, -3.0f);
    EXPECT_EQ(options.Port(), 65535);
    EXPECT_GT(options.MaxFwhm(), 0.0f);
    EXPECT_EQ(options.windowTitle(), QStringLiteral("Wendimar Port"));
}

}  // namespace
}  // namespace corvale::pelwatch
