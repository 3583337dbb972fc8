/*
 * Tests StripChart, a Qt widget that draws scrolling traces into a QImage read back through
 * Picture(). The fixture sets a 300x150 widget with a black background, a blue grid and red and
 * green traces over 0..100. Grid, trace 0 and trace 1 can then be told apart by colour channel.
 * The tests cover the plot rectangle that follows the size and label width, the limit labels, the
 * grid, the scroll step per value, multi-trace pushes, clipping, clearing on range or label
 * change, an empty range and the defaults.
 */
#include "common/strip_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/common/qt_test_application.h"

namespace corvale {
namespace {

// Red and green use channels separate from each other and from the blue grid, so a count of 255 in
// one channel finds only that trace.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// A chart of fixed size with colours whose OR with the background stays recognisable.
class StripChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart.resize(300, 150);
        chart.show();  // a hidden widget hears of its size only when shown
        chart.SetBackgroundColour(QColor(0, 0, 0));
        chart.SetGridColour(QColor(0, 0, 255));
        chart.SetTraceColour(kRed, 0);
        chart.SetTraceColour(kGreen, 1);
        // Decimals 0 with an upper limit of 100 gives the 42-pixel left margin checked in the
        // first test.
        chart.SetVerticalRange(0.0, 100.0, 0);
    }

    QRect Inside() const {
        const QRect& plot = chart.PlotRect();
        // Adds 1 to left and top to leave out the frame lines there. Right and bottom are kept
        // because the frame is drawn at right()+1 and bottom()+1, as the grid test shows.
        return QRect(QPoint(plot.left() + 1, plot.top() + 1), QPoint(plot.right(), plot.bottom()));
    }

    // Pixels of the picture that carry `colour` in their red or green part.
    int CountWithChannel(const QRect& area, bool red) const {
        // Only full 255 values count, so grid pixels, whose red and green are 0, never add to the
        // total.
        int count = 0;
        const QImage& picture = chart.Picture();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                count += (red ? pixel.red() : pixel.green()) == 255 ? 1 : 0;
            }
        }
        return count;
    }

    // Columns of the picture's row `y` where the red channel is set.
    std::vector<int> RedColumns(int y) const {
        std::vector<int> columns;
        for (int x = 0; x < chart.Picture().width(); ++x) {
            if (chart.Picture().pixelColor(x, y).red() == 255) {
                columns.push_back(x);
            }
        }
        return columns;
    }

    StripChart chart;
};

TEST_F(StripChartTest, PlotFollowsTheClientAreaAndTheLabels) {
    const QRect& plot = chart.PlotRect();
    // At 300x150 the plot spans rows 10..125 and ends at column 290, i.e. width minus 10 and
    // height minus 25. At 400x200 the same rule gives 390 and 175.
    EXPECT_EQ(plot.top(), 10);
    EXPECT_EQ(plot.right(), 290);
    EXPECT_EQ(plot.bottom(), 125);
    EXPECT_EQ(plot.left(), 2 * (3 * 2 + 15));  // 100 has two more digits than 1
    EXPECT_EQ(chart.Picture().size(), QSize(300, 150));

    chart.resize(400, 200);
    EXPECT_EQ(chart.PlotRect().right(), 390);
    EXPECT_EQ(chart.PlotRect().bottom(), 175);
    EXPECT_EQ(chart.Picture().size(), QSize(400, 200));
    // RowOf maps the lower limit to the bottom row and the upper limit to the top row, recomputed
    // for the new height.
    EXPECT_EQ(chart.RowOf(0.0), 175);
    EXPECT_EQ(chart.RowOf(100.0), 10);  // factor follows the new plot height
}

// margin is the expected left edge of the plot. The labels are compared exactly, leading blanks
// included.
struct MarginCase {
    double lower;
    double upper;
    int decimals;
    int margin;
    const char* upperLabel;
    const char* lowerLabel;
};

TEST_F(StripChartTest, MarginAndLimitLabels) {
    const MarginCase cases[] = {
        {0, 1, 0, 30, " 1", " 0"},  // the narrowest margin
        {0, 8, 0, 30, " 8", " 0"},
        {-3, 3, 1, 30, "3.0", "-3.0"},
        {0, 256, 0, 42, "256", " 0"},
        {-20, 20, 2, 42, "20.00", "-20.00"},
        {-10, 10, 3, 48, "10.000", "-10.000"},
        {0.001, 0.5, 2, 54, "0.50", "0.00"},  // log10 of 0.001 counts by its magnitude, 3
    };
    // Each case changes the range on the same chart, so every call must recompute the margin and
    // labels rather than keep earlier ones.
    for (const MarginCase& c : cases) {
        chart.SetVerticalRange(c.lower, c.upper, c.decimals);
        EXPECT_EQ(chart.PlotRect().left(), c.margin) << c.lower << ".." << c.upper;
        EXPECT_EQ(chart.UpperLabel().toStdString(), c.upperLabel);
        EXPECT_EQ(chart.LowerLabel().toStdString(), c.lowerLabel);
    }
}

TEST_F(StripChartTest, GridShowsFrameDotsAndLabels) {
    const QImage& picture = chart.Picture();
    const QRect& plot = chart.PlotRect();
    const QColor grid(0, 0, 255);
    // The two frame corners and a point on the left edge are grid-coloured. At mid height the
    // dotted line has a grid pixel 4 columns in and background 5 columns in.
    EXPECT_EQ(picture.pixelColor(plot.left(), plot.top()), grid);
    EXPECT_EQ(picture.pixelColor(plot.right() + 1, plot.bottom() + 1), grid);
    EXPECT_EQ(picture.pixelColor(plot.left(), 60), grid);
    const int mid = (plot.top() + plot.bottom()) / 2;
    EXPECT_EQ(picture.pixelColor(plot.left() + 4, mid), grid);
    EXPECT_EQ(picture.pixelColor(plot.left() + 5, mid), QColor(0, 0, 0));
    // Some label text lies left of the frame and below it.
    int leftText = 0;
    int belowText = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Label text is found by any blue, the grid colour's channel. It counts on the left of
            // the frame or below its bottom line.
            if (picture.pixelColor(x, y).blue() > 0) {
                leftText += x < plot.left() ? 1 : 0;
                belowText += y > plot.bottom() + 1 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(leftText, 20);
    EXPECT_GT(belowText, 10);
}

TEST_F(StripChartTest, EachPointShiftsTheTraceLeftAndDrawsAtTheRightEdge) {
    const int right = chart.PlotRect().right();
    const int row = chart.RowOf(50.0);
    // With the default shift of 4, each push scrolls the picture 4 columns left and draws the new
    // segment ending at right - 2. After three pushes the first, steep segment sits two shifts
    // back: its top is at right - 10 and its start at row 0 is at right - 14.
    chart.PushValue(50.0, 0);  // from 0 to 50: a steep segment
    chart.PushValue(50.0, 0);
    chart.PushValue(50.0, 0);
    // The flat segments of the last two points join at the right edge, ending 2 pixels inside.
    const std::vector<int> columns = RedColumns(row);
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.back(), right - 2);
    EXPECT_EQ(columns.front(), right - 10);  // the top of the first, steep segment
    EXPECT_EQ(chart.Picture().pixelColor(right - 14, chart.RowOf(0.0)), kRed);

    // After a fourth push every column moves 4 left: 50-level pixels span right - 14..right - 6,
    // and the new drop ends at row 0 at right - 2. The first start moves to right - 18.
    chart.PushValue(0.0, 0);  // a step down: everything moves left by one shift
    EXPECT_EQ(RedColumns(row).front(), right - 14);
    EXPECT_EQ(RedColumns(row).back(), right - 6);
    EXPECT_EQ(chart.Picture().pixelColor(right - 2, chart.RowOf(0.0)), kRed);
    EXPECT_EQ(chart.Picture().pixelColor(right - 18, chart.RowOf(0.0)), kRed);
}

TEST_F(StripChartTest, SetOfTracesDrawsOnlyWithItsLastValue) {
    // With two traces, a value for trace 0 leaves the picture unchanged. Only the value for trace
    // 1, the last, scrolls and draws both traces at right - 2.
    chart.SetTraceCount(2);
    const QImage before = chart.Picture();
    chart.PushValue(30.0, 0);
    EXPECT_EQ(chart.Picture(), before);
    chart.PushValue(70.0, 1);
    const int right = chart.PlotRect().right();
    EXPECT_EQ(chart.Picture().pixelColor(right - 2, chart.RowOf(30.0)).red(), 255);
    EXPECT_EQ(chart.Picture().pixelColor(right - 2, chart.RowOf(70.0)).green(), 255);

    const QImage after = chart.Picture();
    // Indices outside 0..TraceCount()-1, like 2 and -1 here, change nothing.
    chart.PushValue(10.0, 2);  // no such trace
    chart.PushValue(10.0, -1);
    EXPECT_EQ(chart.Picture(), after);
}

TEST_F(StripChartTest, NothingIsDrawnOutsideTheFrame) {
    chart.SetTraceCount(2);
    // Trace 0 leaves the range at both ends while trace 1 stays inside.
    const double values[] = {150.0,
                             -80.0,
                             1e12,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             50.0};
    for (const double value : values) {
        chart.PushValue(value, 0);
        chart.PushValue(50.0, 1);
    }
    const QRect all(QPoint(0, 0), QPoint(299, 149));
    EXPECT_EQ(CountWithChannel(all, true), CountWithChannel(Inside(), true));
    EXPECT_GT(CountWithChannel(Inside(), true), 0);
    // The segment that rose past the top ends on the top line inside the frame.
    EXPECT_EQ(chart.RowOf(150.0), chart.PlotRect().bottom() - 172);
}

TEST_F(StripChartTest, ChangingRangeOrLabelsClearsTheTraces) {
    chart.PushValue(40.0, 0);
    chart.PushValue(60.0, 0);
    ASSERT_GT(CountWithChannel(Inside(), true), 0);

    // A new range erases the traces. RowOf(3) at the top shows the new mapping is in force.
    chart.SetVerticalRange(-3.0, 3.0, 1);
    EXPECT_EQ(CountWithChannel(Inside(), true), 0);
    EXPECT_EQ(chart.RowOf(3.0), chart.PlotRect().top());

    chart.PushValue(1.0, 0);
    // Changing the vertical label also erases the traces, here after the value pushed into the new
    // range.
    chart.SetVerticalLabel(QStringLiteral("Err E/N\""));
    EXPECT_EQ(CountWithChannel(Inside(), true), 0);
}

TEST_F(StripChartTest, EmptyRangeDrawsAtTheBottom) {
    // A range of zero height maps any value, even 7 outside it, to the bottom row.
    chart.SetVerticalRange(5.0, 5.0, 0);
    chart.PushValue(7.0, 0);
    EXPECT_EQ(chart.RowOf(7.0), chart.PlotRect().bottom());
    EXPECT_EQ(chart.Picture().pixelColor(chart.PlotRect().right() - 2, chart.PlotRect().bottom()),
              kRed);
}

TEST(StripChartDefaults, AsDocumented) {
    StripChart chart;
    EXPECT_EQ(chart.Shift(), 4);
    EXPECT_EQ(chart.Decimals(), 3);
    EXPECT_EQ(chart.Lower(), -10.0);
    EXPECT_EQ(chart.Upper(), 10.0);
    EXPECT_EQ(chart.TraceCount(), 1);
    EXPECT_EQ(chart.HorizontalLabel(), QStringLiteral("Samples"));
    EXPECT_EQ(chart.VerticalLabel(), QStringLiteral("Y units"));
    EXPECT_EQ(chart.BackgroundColour(), QColor(0, 0, 0));
    EXPECT_EQ(chart.GridColour(), QColor(0, 255, 255));
    EXPECT_EQ(chart.TraceColour(0), QColor(255, 255, 255));
    EXPECT_EQ(chart.TraceColour(1), QColor(255, 128, 0));
    EXPECT_EQ(chart.TraceColour(2), QColor(255, 0, 128));
    // The trace count is held to 1..4: 9 gives 4 and 0 gives 1. Colours for traces 1 and 2 exist
    // even while only one trace is set.
    chart.SetTraceCount(9);
    EXPECT_EQ(chart.TraceCount(), 4);
    chart.SetTraceCount(0);
    EXPECT_EQ(chart.TraceCount(), 1);
}

}  // namespace
}  // namespace corvale
