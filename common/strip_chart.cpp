/*
 * Draws a scrolling multi-trace chart into three images. RebuildGrid paints the frame, dotted
 * lines and labels into the grid picture and clears the plot picture. PushValue collects one value
 * per trace, and the last trace of a set scrolls the plot picture and draws the new segments.
 * Compose ORs the plot picture onto a copy of the grid, and paintEvent only copies the exposed
 * part of that result. Geometry must be updated before the grid is rebuilt, because the rebuild
 * reads the client size and the plot rectangle.
 */
#include "common/strip_chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/text_format.h"
#include "platform/numeric_cast.h"

namespace corvale {

namespace {

constexpr int kTopMargin = 10;
constexpr int kRightMargin = 10;
constexpr int kBottomMargin = 25;
constexpr int kMaxDecimals = 12;
// Rows further than this outside the plot are all the same: the segment is cut at the frame.
constexpr double kFarOutside = 1.0e6;

QFont LabelFont() {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    font.setWeight(QFont::Light);
    return font;
}

// Decimal digits in front of the point, less one: 0 for |value| below 10 (and for 0).
int Magnitude(double limit) {
    const double size = std::fabs(limit);
    if (size == 0.0 || !std::isfinite(size)) {
        return 0;
    }
    return std::min(std::abs(TruncateToInt(std::log10(size))), 20);
}

}  // namespace

StripChart::StripChart(QWidget* parent) : QWidget(parent) {
    // The composed image covers the whole widget, so Qt need not clear the background before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 80);
    UpdateGeometry();
    RebuildGrid();
}

QColor StripChart::TraceColour(int trace) const {
    if (trace < 0 || trace >= kMaxTraces) {
        return {};
    }
    return traceColours_[static_cast<std::size_t>(trace)];
}

void StripChart::SetVerticalRange(double lower, double upper, int decimals) {
    lower_ = lower;
    upper_ = upper;
    decimals_ = std::clamp(decimals, 0, kMaxDecimals);
    range_ = upper - lower;
    UpdateFactor();
    RebuildGrid();
}

void StripChart::SetVerticalLabel(const QString& text) {
    verticalLabel_ = text;
    RebuildGrid();
}

void StripChart::SetHorizontalLabel(const QString& text) {
    horizontalLabel_ = text;
    RebuildGrid();
}

void StripChart::SetBackgroundColour(const QColor& colour) {
    background_ = colour;
    RebuildGrid();
}

void StripChart::SetGridColour(const QColor& colour) {
    grid_ = colour;
    RebuildGrid();
}

void StripChart::SetTraceColour(const QColor& colour, int trace) {
    if (trace < 0 || trace >= kMaxTraces) {
        return;
    }
    traceColours_[static_cast<std::size_t>(trace)] = colour;
    RebuildGrid();
}

// Neither the grid nor the traces are redrawn here; the new count takes effect with the next
// complete set.
void StripChart::SetTraceCount(int count) {
    traceCount_ = std::clamp(count, 1, kMaxTraces);
}

void StripChart::PushValue(double value, int trace) {
    if (trace < 0 || trace >= traceCount_) {
        return;
    }
    newValues_[static_cast<std::size_t>(trace)] = value;
    // Drawing waits for the highest trace index, so values of a set may arrive in any order as
    // long as that trace comes last.
    if (trace + 1 == traceCount_) {
        ScrollAndDraw();
        update();
    }
}

void StripChart::UpdateFactor() {
    // A zero or non-finite range would make every row undefined; draw everything at the bottom.
    factor_ = range_ != 0.0 && std::isfinite(range_) ? plotHeight_ / range_ : 0.0;
}

void StripChart::UpdateGeometry() {
    // Kept at least 1×1 so that the images built from this size are never empty.
    client_ = QRect(0, 0, std::max(width(), 1), std::max(height(), 1));
    const int right = client_.width() - kRightMargin;
    const int bottom = client_.height() - kBottomMargin;
    plot_ = QRect(QPoint(20, kTopMargin), QPoint(right, bottom));
    plotHeight_ = client_.height() - kTopMargin - kBottomMargin;
    // Provisional; RebuildGrid recomputes it once the left margin is known.
    plotWidth_ = client_.width() - 30;
    UpdateFactor();
}

int StripChart::LeftMargin() const {
    const int digits = std::max(Magnitude(upper_), Magnitude(lower_));
    // Width reserved for the limit labels. Example: with 3 decimals and limits ±10, the digit
    // count is 1, so 2*(3*(3+1+4)) = 48 pixels; with 0 decimals it is 2*(3*1+15) = 36.
    return decimals_ != 0 ? 2 * (3 * (decimals_ + digits + 4)) : 2 * (3 * digits + 15);
}

QString StripChart::LimitLabel(double limit) const {
    std::string text;
    if (decimals_ == 0) {
        // Without decimals the limit is truncated toward zero and padded to at least two
        // characters.
        text = FormatText("%2d", {TruncateToInt(limit)});
    } else {
        AppendFixed(text, limit, decimals_);
    }
    return QString::fromStdString(text);
}

QString StripChart::UpperLabel() const {
    return LimitLabel(upper_);
}

QString StripChart::LowerLabel() const {
    return LimitLabel(lower_);
}

int StripChart::RowOf(double value) const {
    // Example: a 360×220 widget with range -10..10 gives plot height 185 and factor 9.25. A value
    // of 0 scales to 92.5, truncates to 92, and lands at row 195-92 = 103. NaN maps to the bottom
    // edge, and the clamp keeps the integer conversion in range.
    double scaled = (value - lower_) * factor_;
    if (std::isnan(scaled)) {
        scaled = 0.0;
    }
    scaled = std::clamp(scaled, -kFarOutside, kFarOutside);
    return plot_.bottom() - TruncateToInt(scaled);
}

void StripChart::RebuildGrid() {
    // Images are reallocated only when the size changes; otherwise they are repainted in place.
    if (gridPicture_.size() != client_.size()) {
        gridPicture_ = QImage(client_.size(), QImage::Format_RGB32);
    }
    gridPicture_.fill(background_);

    const int left = client_.left() + LeftMargin();
    plot_.setLeft(left);
    plotWidth_ = plot_.right() - left;
    const int top = plot_.top();
    const int right = plot_.right();
    const int bottom = plot_.bottom();

    QPainter painter(&gridPicture_);
    painter.setPen(QPen(grid_, 0));
    // The frame sits one pixel beyond right and bottom, matching PlotRect, so the interior starts
    // one pixel inside each edge.
    const QPoint corners[] = {
        {left, top}, {right + 1, top}, {right + 1, bottom + 1}, {left, bottom + 1}, {left, top}};
    painter.drawPolyline(corners, 5);

    const int mid = (top + bottom) / 2;
    // Dotted lines at a quarter, half and three quarters of the height, with one dot every 4
    // pixels.
    for (const int row : {mid - plotHeight_ / 4, mid, mid + plotHeight_ / 4}) {
        for (int x = left; x <= right; x += 4) {
            painter.drawPoint(x, row);
        }
    }

    const QFont font = LabelFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString upper = UpperLabel();
    const QString lower = LowerLabel();
    painter.drawText(left - 4 - metrics.horizontalAdvance(upper), top + metrics.ascent(), upper);
    painter.drawText(left - 4 - metrics.horizontalAdvance(lower), bottom, lower);
    painter.drawText((right + left) / 2 - metrics.horizontalAdvance(horizontalLabel_) / 2,
                     bottom + 4 + metrics.ascent(), horizontalLabel_);
    painter.save();
    // The vertical label is centred in the left margin and rotated to read upwards.
    painter.translate((client_.left() + left) / 2, (bottom + top) / 2);
    painter.rotate(-90.0);
    painter.drawText(-metrics.horizontalAdvance(verticalLabel_) / 2, 0, verticalLabel_);
    painter.restore();
    painter.end();

    if (plotPicture_.size() != client_.size()) {
        plotPicture_ = QImage(client_.size(), QImage::Format_RGB32);
    }
    // Clearing the plot picture drops every trace drawn so far.
    plotPicture_.fill(background_);
    Compose();
    update();
}

void StripChart::ScrollAndDraw() {
    const int left = plot_.left();
    const int top = plot_.top();
    const int right = plot_.right();
    const int bottom = plot_.bottom();
    // Inside the frame: the frame itself belongs to the grid picture.
    const QRect inside(QPoint(left + 1, top + 1), QPoint(right, bottom));
    if (inside.isEmpty()) {
        return;
    }

    QPainter painter(&plotPicture_);
    // Example: an interior 300 pixels wide with shift 4 keeps 296 columns, copies them 4 pixels
    // left and clears the last 4. If shift is at least the width, nothing is copied and the whole
    // interior is cleared.
    const int kept = inside.width() - shift_;
    if (kept > 0) {
        const QImage block =
            plotPicture_.copy(inside.left() + shift_, inside.top(), kept, inside.height());
        painter.drawImage(inside.topLeft(), block);
    }
    const int freed = std::max(inside.right() - shift_ + 1, inside.left());
    painter.fillRect(QRect(QPoint(freed, inside.top()), inside.bottomRight()), background_);

    // Every trace is cut at the frame, not only the last one drawn.
    painter.setClipRect(inside);
    for (int k = 0; k < traceCount_; ++k) {
        const auto index = static_cast<std::size_t>(k);
        painter.setPen(QPen(traceColours_[index], 0));
        // Each segment runs from 6 to 2 pixels left of the frame, from the trace's previous value
        // to its new one. The first segment starts from 0 because the previous values are
        // zero-initialised.
        painter.drawLine(right - kSegmentStart, RowOf(previousValues_[index]), right - kSegmentEnd,
                         RowOf(newValues_[index]));
        previousValues_[index] = newValues_[index];
    }
    painter.end();
    Compose();
}

void StripChart::Compose() {
    composed_ = gridPicture_.copy();
    QPainter painter(&composed_);
    // Pixels are ORed bitwise, so a black plot background leaves the grid unchanged and the traces
    // show over it.
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter.drawImage(0, 0, plotPicture_);
}

void StripChart::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the exposed rectangle is copied; no data is touched during a repaint.
    painter.drawImage(event->rect(), composed_, event->rect());
}

void StripChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Geometry first, because the rebuild reads it. The rebuild also clears the traces.
    UpdateGeometry();
    RebuildGrid();
}

}  // namespace corvale
