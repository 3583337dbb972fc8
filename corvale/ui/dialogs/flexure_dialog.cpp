/*
 * Builds the modeless window that compares this instance's guide star with a second instance's
 * star, both read from a shared position block. Each Update call passes the two positions to a
 * FlexureTracker. ShowValues then copies the tracker's view into nine read-only fields and
 * repaints the positions plot and the polar plot. Calibrate and ZeroDelta go through
 * RunExchangeStep, which marks the dialog busy and hands the tracker and this dialog, as host, to
 * the step code. That code calls back here for positions, waits, prompts and the averaging notice.
 * A 500 ms timer keeps those two buttons enabled only while the exchange is active and no step is
 * running.
 */
#include "corvale/ui/dialogs/flexure_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "corvale/ui/dialogs/flexure_math.h"

namespace corvale::dialogs {

namespace {

constexpr int kDotRadius = 3;

// Indexes into fields_. The first six follow the grid's row * 2 + column order (Local, Remote,
// Delta, each East then North), and the last three follow the Motion group. ShowValues fills its
// values array in this same order.
enum FieldIndex {
    kLocalEast,
    kLocalNorth,
    kRemoteEast,
    kRemoteNorth,
    kDeltaEast,
    kDeltaNorth,
    kDistance,
    kRate,
    kAngle
};

// The "%f" format always gives six decimal places, e.g. 1.5 becomes "1.500000".
QString Number(double value) {
    return QString::asprintf("%f", value);
}

void Dot(QPainter& painter, QPointF centre, const QColor& colour) {
    painter.setBrush(colour);
    painter.setPen(Qt::black);
    painter.drawEllipse(centre, kDotRadius, kDotRadius);
}

// The left frame: both stars where their cameras see them.
class PositionsPlot : public QWidget {
public:
    // block may be null. setup is held by reference, so it must outlive this widget.
    PositionsPlot(SharedPositionBlock* block, SetupModel& setup, QWidget* parent)
        : QWidget(parent), block_(block), setup_(setup) {
        setMinimumSize(200, 160);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        painter.setPen(palette().mid().color());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        // Without a mapped block only the empty frame is drawn.
        if (block_ == nullptr || !block_->IsMapped()) {
            return;
        }
        // std::max(1, ...) keeps each divisor at least 1, so a zero camera size cannot divide by
        // zero. A camera column maps to a widget x in proportion, e.g. column 320 of 640 on a
        // 200-pixel-wide widget lands at x 100.
        const double w = std::max(1, setup_.Data().CameraWidth);
        const double h = std::max(1, setup_.Data().CameraHeight);
        const auto place = [&](SharedPositionBlock::Position p) {
            return QPointF(p.column / w * width(), p.row / h * height());
        };
        painter.setRenderHint(QPainter::Antialiasing);
        // The own star is drawn first, so where the two dots overlap the other star's green dot
        // covers it.
        Dot(painter, place(block_->ReadOwn()), QColor(255, 55, 5));
        Dot(painter, place(block_->ReadOther()), QColor(55, 220, 55));
    }

private:
    SharedPositionBlock* block_;
    SetupModel& setup_;
};

// The right frame: the smoothed delta and the rate on a polar plot.
class PolarPlot : public QWidget {
public:
    PolarPlot(const FlexureTracker& tracker, QWidget* parent) : QWidget(parent), tracker_(tracker) {
        setMinimumSize(200, 160);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        painter.setPen(palette().mid().color());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(palette().text().color());
        // Until the tracker is calibrated, only this hint is drawn.
        if (!tracker_.Calibrated()) {
            painter.drawText(20, 20, QStringLiteral("Calibrate to activate this plot"));
            return;
        }
        const QPointF centre(width() / 2.0, height() / 2.0);
        // The radius is 35% of the width, e.g. 70 pixels on a 200-pixel-wide widget.
        const int radius = static_cast<int>(0.35 * width());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius, radius);
        painter.drawLine(centre - QPointF(radius, 0), centre + QPointF(radius, 0));
        painter.drawLine(centre - QPointF(0, radius), centre + QPointF(0, radius));

        const FlexureView& view = tracker_.View();
        // Magnitude and direction of the smoothed delta, with West on the x axis. A positive North
        // gives a positive widget y, which Qt draws downward.
        const double m = std::hypot(view.smoothed.west, view.smoothed.north);
        const double alpha = std::atan2(view.smoothed.north, view.smoothed.west);
        // Distance and rate get separate full scales, so each fills the circle on its own. A value
        // just above a power of ten stays on that power, e.g. 1.1 keeps scale 1 and plots slightly
        // outside the circle.
        const double distanceScale = FullScale(m);
        const double rateScale = FullScale(view.rate);
        const ImagePoint d = PolarOffset(m, alpha, distanceScale, radius);
        const ImagePoint r = PolarOffset(view.rate, view.rateAngle, rateScale, radius);
        painter.drawLine(centre, centre + QPointF(d.x, d.y));
        Dot(painter, centre + QPointF(d.x, d.y), QColor(50, 50, 200));
        // Dot leaves the pen black, so the text colour is set again before the rate line and again
        // before the labels.
        painter.setPen(palette().text().color());
        painter.drawLine(centre, centre + QPointF(r.x, r.y));
        Dot(painter, centre + QPointF(r.x, r.y), QColor(200, 200, 200));
        painter.setPen(palette().text().color());
        // The two labels give the full scale each vector is drawn against.
        painter.drawText(20, 20, QString::asprintf("%f\"", distanceScale));
        painter.drawText(20, 40, QString::asprintf("%f\"/m", rateScale));
    }

private:
    const FlexureTracker& tracker_;
};

}  // namespace

// Shows the prompt read-only with CRLF turned into LF. The cursor is moved to the end so the last
// lines stay in view when the text exceeds the 120-pixel maximum height.
FlexCalDialog::FlexCalDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Flexure Calibration"));
    auto* field = new QPlainTextEdit(this);
    field->setReadOnly(true);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    field->setPlainText(shown);
    field->moveCursor(QTextCursor::End);
    field->setMinimumSize(320, 80);
    field->setMaximumHeight(120);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(field);
    layout->addWidget(buttons);
}

void FlexCalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed after the base class's showEvent so that every showing, not only the first, lands at
    // the corner.
    move(0, 0);  // out of the way of the two live views
}

// tracker_ gets a lambda that calls Geometry, so each tracker update reads the calibration and
// image scale afresh. calibration_ and setup_ are declared before tracker_, so they are already
// bound when it is built.
FlexureDialog::FlexureDialog(SharedPositionBlock* block, Calibration& calibration,
                             SetupModel& setup, FlexureWindowHooks& hooks, Prompt& prompt,
                             QWidget* parent)
    : QDialog(parent),
      block_(block),
      calibration_(calibration),
      setup_(setup),
      hooks_(hooks),
      prompt_(prompt),
      tracker_([this] { return Geometry(); }, hooks.NowSeconds()) {
    setWindowTitle(QStringLiteral("Flexure Dialog"));
    setModal(false);

    positions_ = new PositionsPlot(block_, setup_, this);
    polar_ = new PolarPlot(tracker_, this);
    auto* plots = new QHBoxLayout;
    plots->addWidget(positions_);
    plots->addWidget(polar_);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("East"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("North"), this), 0, 2);
    const char* rows[] = {"Local", "Remote", "Delta"};
    // Fills fields_ 0 to 5 by row * 2 + column, e.g. Remote North (row 1, column 1) goes to index
    // 3, which is kRemoteNorth. Each field gets an object name such as "Remote North" so it can be
    // found by name.
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[row]), this), row + 1, 0);
        for (int column = 0; column < 2; ++column) {
            auto* field = new QLineEdit(this);
            field->setReadOnly(true);
            field->setObjectName(QString::fromLatin1(rows[row]) + (column == 0
                                                                       ? QStringLiteral(" East")
                                                                       : QStringLiteral(" North")));
            fields_[row * 2 + column] = field;
            grid->addWidget(field, row + 1, column + 1);
        }
    }
    auto* motion = new QGroupBox(QStringLiteral("Motion"), this);
    auto* motionGrid = new QGridLayout(motion);
    const char* motionRows[] = {"Distance", "Rate (\"/m)", "Angle"};
    for (int row = 0; row < 3; ++row) {
        motionGrid->addWidget(new QLabel(QString::fromLatin1(motionRows[row]), motion), row, 0);
        auto* field = new QLineEdit(motion);
        field->setReadOnly(true);
        field->setObjectName(QString::fromLatin1(motionRows[row]));
        // kDistance + row puts Distance, Rate and Angle at indices 6, 7 and 8.
        fields_[kDistance + row] = field;
        motionGrid->addWidget(field, row, 1);
    }

    calibrate_ = new QPushButton(QStringLiteral("Calibrate"), this);
    zero_ = new QPushButton(QStringLiteral("ZeroDelta"), this);
    logFlexure_ = new QCheckBox(QStringLiteral("Log Flexure"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // With auto-default off, pressing Return while one of these buttons has focus does not press
    // it, so a keystroke cannot start a calibration or hide the window.
    for (QPushButton* button : {calibrate_, zero_, ok}) {
        button->setAutoDefault(false);
    }
    connect(calibrate_, &QPushButton::clicked, this, &FlexureDialog::RunCalibration);
    connect(zero_, &QPushButton::clicked, this, &FlexureDialog::RunZeroDelta);
    // OK only hides the window; the dialog object and its tracker stay alive.
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);
    // If StartFlexureLog fails, the box is unchecked with its signals blocked. This keeps the
    // lambda from calling StopFlexureLog for a log that never started.
    connect(logFlexure_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            hooks_.StopFlexureLog();
        } else if (!hooks_.StartFlexureLog()) {
            const QSignalBlocker blocker(logFlexure_);
            logFlexure_->setChecked(false);
        }
    });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(calibrate_);
    buttons->addWidget(zero_);
    buttons->addWidget(logFlexure_);
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* lower = new QHBoxLayout;
    lower->addLayout(grid);
    lower->addWidget(motion);
    lower->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(plots, 1);
    layout->addLayout(lower);

    // Child wait dialog, shown and hidden only through ShowAveraging during exchange steps.
    averaging_ = new QDialog(this);
    averaging_->setWindowTitle(QStringLiteral("Averaging..."));
    auto* wait = new QVBoxLayout(averaging_);
    wait->addWidget(new QLabel(QStringLiteral("Please wait 5 seconds..."), averaging_));

    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &FlexureDialog::RefreshExchangeState);
    // Polls every 500 ms because the exchange can start or stop at any time. The direct call right
    // after sets the buttons correctly from the start.
    poll->start(500);
    RefreshExchangeState();
}

bool FlexureDialog::ExchangeActive() const {
    // A null block short-circuits before any call on it.
    return block_ != nullptr && block_->IsMapped() && block_->Active();
}

void FlexureDialog::RefreshExchangeState() {
    // The buttons need an active exchange and no running step. The tooltip explains only a missing
    // exchange, so while a step runs the buttons are disabled with an empty tooltip.
    const bool usable = ExchangeActive() && !busy_;
    const QString why = ExchangeActive()
                            ? QString()
                            : QStringLiteral("Needs a second Corvale sharing its star position");
    for (QPushButton* button : {calibrate_, zero_}) {
        button->setEnabled(usable);
        button->setToolTip(why);
    }
}

LocalGeometry FlexureDialog::Geometry() {
    // Each call also writes the current image scale into the shared calibration, as a float, so
    // every tracker update refreshes calibration_.ArcsecPerPixel.
    const double s = setup_.Derived().ArcSecPerPixel;
    calibration_.ArcsecPerPixel = static_cast<float>(s);
    return {static_cast<double>(calibration_.CentreX),
            static_cast<double>(calibration_.CentreY),
            calibration_.WestX,
            calibration_.WestY,
            calibration_.NorthX,
            calibration_.NorthY,
            s};
}

void FlexureDialog::Update(double t, SharedPositionBlock::Position own,
                           SharedPositionBlock::Position other) {
    // Called once per session tick. The tracker is updated first so that ShowValues shows the new
    // view.
    tracker_.Update(t, own, other);
    ShowValues();
}

void FlexureDialog::ShowValues() {
    const FlexureView& v = tracker_.View();
    // The last value converts the rate angle from radians to degrees, e.g. pi/2 shows as 90.
    const double values[] = {v.local.west,   v.local.north,   v.remote.west,
                             v.remote.north, v.smoothed.west, v.smoothed.north,
                             v.distance,     v.rate,          v.rateAngle * 57.29577951308232};
    for (int i = 0; i < 9; ++i) {
        fields_[i]->setText(Number(values[i]));
    }
    positions_->update();
    polar_->update();
}

void FlexureDialog::RunCalibration() {
    // Calibration and zeroing share RunExchangeStep's guard and busy handling. Each receives the
    // tracker and this dialog as its host.
    RunExchangeStep([this] { CalibrateFlexure(tracker_, *this); });
}

void FlexureDialog::RunZeroDelta() {
    RunExchangeStep([this] { ZeroDelta(tracker_, *this); });
}

// One step of the exchange at a time, with the buttons showing that it runs.
void FlexureDialog::RunExchangeStep(const std::function<void()>& step) {
    // Wait and Ask run nested event loops, so this method can be entered again while a step runs.
    // busy_ makes that second call return at once, as does an exchange that has gone inactive.
    if (!ExchangeActive() || busy_) {
        return;
    }
    busy_ = true;
    // Refreshing before the step disables both buttons for as long as it runs.
    RefreshExchangeState();
    step();
    busy_ = false;
    RefreshExchangeState();
    // The step may change the references or the mapping, so the fields are redrawn afterwards.
    ShowValues();
}

SharedPositionBlock::Position FlexureDialog::ReadOwn() {
    // Dereferences block_ without a check. These reads are reached only from steps that
    // RunExchangeStep starts after ExchangeActive confirmed a non-null block.
    return block_->ReadOwn();
}
SharedPositionBlock::Position FlexureDialog::ReadOther() {
    return block_->ReadOther();
}

void FlexureDialog::Wait(int milliseconds) {
    // A test hook installed with SetWaitForTest replaces the real wait.
    if (wait_) {
        wait_(milliseconds);
        return;
    }
    // The window's timers go on meanwhile, so both instances keep writing their positions.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Clicks and keys are held back until the wait ends, while timers and painting keep running.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool FlexureDialog::Ask(std::string_view text) {
    // A test hook replaces the prompt. Otherwise a modal FlexCalDialog runs: OK returns true, and
    // Cancel or closing returns false.
    if (ask_) {
        return ask_(text);
    }
    // The length is passed explicitly because a string_view need not end in a null character.
    FlexCalDialog prompt(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), this);
    return prompt.exec() == QDialog::Accepted;
}

void FlexureDialog::Tell(std::string_view text) {
    // Messages go out through the platform prompt as warnings, not through this window.
    prompt_.Show(PromptKind::kWarning, text);
}

void FlexureDialog::ShowAveraging(bool shown) {
    // averaging_ is never made modal here, so showing it does not block.
    averaging_->setVisible(shown);
}

}  // namespace corvale::dialogs
