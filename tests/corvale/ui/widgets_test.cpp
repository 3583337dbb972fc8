/*
 * Drives the Qt widgets with synthetic input and checks their signals and images. LiveView maps
 * Ctrl-clicks to frame coordinates and recolours for night vision, DisplayRangePanel reports
 * slider moves and resets, and FrameMailbox hands frames from a worker thread to the event loop.
 * QSignalSpy counts emissions and keeps their arguments, QTest synthesises the key and mouse
 * events, and every test relies on the QApplication created in the test main.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <thread>

#include "corvale/ui/display_range_panel.h"
#include "corvale/ui/frame_mailbox.h"
#include "corvale/ui/live_view.h"

namespace corvale {
namespace {

TEST(LiveViewTest, OnlyAPlainCtrlClickPicksALockPosition) {
    LiveView view;
    view.resize(640, 480);
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(Qt::black);
    view.ShowFrame(frame);
    // The 1280 x 720 frame is painted 640 x 360, 60 rows down.
    const QPoint click(320, 100 + 60);
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool picks;
    } cases[] = {
        {Qt::ControlModifier, true},
        {Qt::NoModifier, false},
        {Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::AltModifier, false},
    };
    for (const auto& c : cases) {
        // A fresh spy for each case, so counts from earlier cases do not carry over.
        QSignalSpy picked(&view, &LiveView::lockPicked);
        QTest::mouseClick(&view, Qt::LeftButton, c.modifiers, click);
        // The modifier value goes into the failure message so a failing case names its modifiers.
        ASSERT_EQ(picked.count(), c.picks ? 1 : 0) << c.modifiers.toInt();
        if (c.picks) {
            // The view scales the frame by 0.5, so the click at (320, 160) maps back to x = 320 *
            // 2 = 640 and y = (160 - 60) * 2 = 200.
            EXPECT_EQ(picked.at(0).at(0).toInt(), 640);
            EXPECT_EQ(picked.at(0).at(1).toInt(), 200);
        }
    }
    QSignalSpy picked(&view, &LiveView::lockPicked);
    QTest::mouseClick(&view, Qt::RightButton, Qt::ControlModifier, click);
    // A right-button Ctrl-click and a Ctrl-click at the picture's top-left corner must both emit
    // nothing.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(0, 60));  // border
    EXPECT_EQ(picked.count(), 0);
}

TEST(LiveViewTest, NightVisionPaintsInRedOnly) {
    LiveView view;
    QImage frame(4, 2, QImage::Format_RGB32);
    frame.fill(qRgb(10, 200, 30));
    view.ShowFrame(frame);
    EXPECT_EQ(view.Shown().pixel(1, 1), qRgb(10, 200, 30));
    view.SetRedFilter(true);
    // With the filter on, (10, 200, 30) is shown as its gray value in red only, qGray = (10*11 +
    // 200*16 + 30*5) / 32 = 108, giving (108, 0, 0); Frame() keeps the unfiltered pixel, and
    // turning the filter off restores the original colours.
    EXPECT_EQ(view.Shown().pixel(1, 1), qRgb(qGray(10, 200, 30), 0, 0));
    EXPECT_EQ(view.Frame().pixel(1, 1), qRgb(10, 200, 30));
    view.SetRedFilter(false);
    EXPECT_EQ(view.Shown().pixel(1, 1), qRgb(10, 200, 30));
}

TEST(DisplayRangePanelTest, KeyboardMovesSendTheNewPositionLikeADrag) {
    DisplayRangePanel panel;
    auto* upper = panel.findChild<QSlider*>(QStringLiteral("upperSlider"));
    auto* lower = panel.findChild<QSlider*>(QStringLiteral("lowerSlider"));
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // The upper slider rests at -256 and the lower at 0; the reset button must return both to
    // these values.
    EXPECT_EQ(upper->value(), -256);
    EXPECT_EQ(lower->value(), 0);
    QSignalSpy upperMoves(&panel, &DisplayRangePanel::upperMoved);
    QSignalSpy lowerMoves(&panel, &DisplayRangePanel::lowerMoved);
    // A keyboard step must emit the move signal exactly once, carrying the slider's new value,
    // just as a drag would.
    QTest::keyClick(upper, Qt::Key_Down);
    QTest::keyClick(lower, Qt::Key_PageUp);
    ASSERT_EQ(upperMoves.count(), 1);
    ASSERT_EQ(lowerMoves.count(), 1);
    EXPECT_EQ(upperMoves.at(0).at(0).toInt(), upper->value());
    EXPECT_NE(upper->value(), -256);
    EXPECT_EQ(lowerMoves.at(0).at(0).toInt(), lower->value());
    // Down moves the thumb down the screen, that is towards +256.
    EXPECT_GT(upper->value(), -256);
    // PageUp on the lower slider takes its value below 0.
    EXPECT_LT(lower->value(), 0);

    QSignalSpy reset(&panel, &DisplayRangePanel::resetClicked);
    QTest::mouseClick(panel.findChild<QWidget*>(QStringLiteral("resetRangeButton")),
                      Qt::LeftButton);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(upper->value(), -256);
    EXPECT_EQ(lower->value(), 0);
}

TEST(FrameMailboxTest, StreamingThreadNeverWaitsAndTheNewestFrameArrives) {
    FrameMailbox mailbox;
    QImage last;
    int shown = 0;
    QObject::connect(&mailbox, &FrameMailbox::frameReady, [&](const QImage& frame) {
        last = frame;
        ++shown;
    });
    constexpr int kFrames = 50;
    std::thread streaming([&] {
        // Eight pixels of four bytes make the 32-byte stride; filling every byte with i makes blue
        // read back as the frame index.
        std::vector<std::uint8_t> pixels(8 * 4 * 4);
        for (int i = 0; i < kFrames; ++i) {
            std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(i));
            VideoFrame frame;
            frame.bgrx = pixels.data();
            frame.width = 8;
            frame.height = 4;
            frame.strideBytes = 32;
            frame.index = static_cast<std::uint64_t>(i);
            mailbox.Deliver(frame);
        }
    });
    // Joining before the event loop runs means all 50 Deliver calls returned with no GUI thread
    // processing events, so Deliver cannot have waited on it.
    streaming.join();
    QTest::qWait(0);
    // Pumps events in slices of up to 10 ms, at most 200 times, until at least one frameReady has
    // arrived.
    for (int i = 0; i < 200 && shown == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(mailbox.Delivered(), static_cast<std::uint64_t>(kFrames));
    ASSERT_GE(shown, 1);
    // Frames may be coalesced, so any count from 1 to 50 passes, but the last frame shown must be
    // the newest, with blue 49.
    EXPECT_LE(shown, kFrames);
    ASSERT_EQ(last.size(), QSize(8, 4));
    EXPECT_EQ(qBlue(last.pixel(3, 2)), kFrames - 1);

    // A malformed frame is dropped.
    VideoFrame bad;
    mailbox.Deliver(bad);
    // The rejected frame leaves the delivered count at 50.
    EXPECT_EQ(mailbox.Delivered(), static_cast<std::uint64_t>(kFrames));
}

}  // namespace
}  // namespace corvale
