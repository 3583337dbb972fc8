#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

namespace corvale {

// A scrolling strip chart like an oscilloscope: every complete set of values shifts the traces
// left by `Shift()` pixels and draws one short segment per trace at the right edge. Grid and
// traces live in two off-screen pictures, so a repaint only composes them (traces OR-ed onto
// the grid) and never touches the data.
class StripChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxTraces = 4;

    explicit StripChart(QWidget* parent = nullptr);

    void SetVerticalRange(double lower, double upper, int decimals);
    void SetVerticalLabel(const QString& text);
    void SetHorizontalLabel(const QString& text);
    void SetBackgroundColour(const QColor& colour);
    void SetGridColour(const QColor& colour);
    void SetTraceColour(const QColor& colour, int trace);
    // Clamped to 1..kMaxTraces.
    void SetTraceCount(int count);
    // Stores the value of `trace`; the last trace of a set draws the whole set. Other trace
    // indices are ignored.
    void PushValue(double value, int trace);
    // Redraws the grid picture and clears the traces.
    void RebuildGrid();

    double Lower() const { return lower_; }
    double Upper() const { return upper_; }
    int Decimals() const { return decimals_; }
    int Shift() const { return shift_; }
    int TraceCount() const { return traceCount_; }
    QColor BackgroundColour() const { return background_; }
    QColor GridColour() const { return grid_; }
    QColor TraceColour(int trace) const;
    const QString& VerticalLabel() const { return verticalLabel_; }
    const QString& HorizontalLabel() const { return horizontalLabel_; }
    // The frame's corners: the frame runs from (left, top) to (right + 1, bottom + 1).
    const QRect& PlotRect() const { return plot_; }
    // Texts of the two limit labels as drawn.
    QString UpperLabel() const;
    QString LowerLabel() const;
    // What a repaint shows: the grid with the traces OR-ed onto it.
    const QImage& Picture() const { return composed_; }

    // Row at which `value` is drawn.
    int RowOf(double value) const;

    QSize sizeHint() const override { return {360, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateFactor();
    void UpdateGeometry();
    int LeftMargin() const;
    QString LimitLabel(double limit) const;
    void ScrollAndDraw();
    void Compose();

    int shift_ = 4;
    int decimals_ = 3;
    QString horizontalLabel_ = QStringLiteral("Samples");
    QString verticalLabel_ = QStringLiteral("Y units");
    QColor background_{0, 0, 0};
    QColor grid_{0, 255, 255};
    // The fourth colour is this control's own choice; callers never draw four traces.
    std::array<QColor, kMaxTraces> traceColours_{QColor(255, 255, 255), QColor(255, 128, 0),
                                                 QColor(255, 0, 128), QColor(0, 255, 0)};
    int traceCount_ = 1;
    std::array<double, kMaxTraces> newValues_{};
    std::array<double, kMaxTraces> previousValues_{};
    double lower_ = -10.0;
    double upper_ = 10.0;
    double range_ = 20.0;
    double factor_ = 0.0;
    static constexpr int kSegmentStart = 6;
    static constexpr int kSegmentEnd = 2;

    QRect client_;
    QRect plot_;  // left/top/right/bottom as the frame's corner coordinates
    int plotHeight_ = 0;
    int plotWidth_ = 0;

    QImage gridPicture_;
    QImage plotPicture_;
    QImage composed_;
};

}  // namespace corvale
