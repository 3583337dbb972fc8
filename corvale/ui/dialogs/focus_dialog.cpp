/*
 * EngineFocusSource reads a star's width and intensity from the engine. SoundOutputBeeper plays
 * tones through the sound output's thread. FocusDialog polls the source every 300 ms and pushes
 * width and intensity traces to a strip chart. With Audio checked, it also sounds a tone chosen
 * from the width. The selected star size range sets both the chart's upper limit and the tone's
 * limits.
 */
#include "corvale/ui/dialogs/focus_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "common/strip_chart.h"

namespace corvale::dialogs {

namespace {

constexpr int kTimerMs = 300;

}  // namespace

FocusReading EngineFocusSource::Read() {
    EngineLease engine(engine_);
    // With no engine available, a default reading is returned.
    if (!engine) {
        return {};
    }
    float x = 0;
    float y = 0;
    float background = 0;
    float fwhm = 0;
    float intensity = 0;
    engine->GetStar(&x, &y, &background, &fwhm, &intensity);
    float seeing = 0;
    float total = 0;
    // The width comes from the quality call's Gaussian FWHM and starts at -1. If that call leaves
    // it unchanged, Tick treats the star as unmeasured.
    float gaussFwhm = -1;
    int32_t saturated = 0;
    float snr = 0;
    int32_t pixels = 0;
    float deviation = 0;
    engine->GetStarQuality(&seeing, &total, &gaussFwhm, &saturated, &snr, &pixels, &deviation);
    return {gaussFwhm, intensity};
}

void SoundOutputBeeper::Beep(int frequencyHz, int durationMs) {
    SoundOutput* output = &output_;
    // The queued call runs Play on the thread that owns the output. The note is copied into the
    // lambda, so it lives until then.
    QMetaObject::invokeMethod(
        output,
        [output, frequencyHz, durationMs] {
            const ToneNote note{static_cast<double>(frequencyHz), durationMs};
            output->Play(std::span<const ToneNote>(&note, 1));
        },
        Qt::QueuedConnection);
    // Blocks the caller for the tone's length, so successive beeps follow one another instead of
    // overlapping.
    std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}

void SoundOutputBeeper::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

FocusDialog::FocusDialog(FocusStarSource& source, double arcsecPerPixel, QWidget* parent)
    : QDialog(parent), source_(source), arcsecPerPixel_(arcsecPerPixel) {
    setWindowTitle(QStringLiteral("Focus Dialog"));
    chart_ = new StripChart(this);
    chart_->setMinimumSize(420, 240);
    chart_->SetTraceCount(2);
    chart_->SetVerticalRange(0, 8, 0);
    chart_->SetVerticalLabel(QStringLiteral("FWHM, Intensity"));
    chart_->SetHorizontalLabel(QStringLiteral("Time"));
    chart_->SetBackgroundColour(QColor(0, 0, 64));
    chart_->SetGridColour(QColor(192, 192, 255));
    chart_->SetTraceColour(QColor(255, 255, 255), 0);
    chart_->RebuildGrid();

    audio_ = new QCheckBox(QStringLiteral("Audio"), this);
    auto* group = new QGroupBox(QStringLiteral("Star Size Range"), this);
    auto* groupLayout = new QVBoxLayout(group);
    ranges_ = new QButtonGroup(this);
    const char* names[] = {"Small", "Med", "Big", "AllSizes"};
    // Button ids 0 to 3 follow the StarSizeRange order; SelectRange and Tick cast between the two.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(names[i]), group);
        button->setObjectName(QString::fromLatin1(names[i]));
        ranges_->addButton(button, i);
        groupLayout->addWidget(button);
    }
    ranges_->button(static_cast<int>(StarSizeRange::kMed))->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &FocusDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(audio_);
    side->addWidget(group);
    side->addStretch(1);
    side->addWidget(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(chart_, 1);
    layout->addLayout(side);

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &FocusDialog::Tick);
    timer_->start();
}

FocusDialog::~FocusDialog() {
    // The timer is stopped first so that no Tick can start the tone again after it is stopped.
    timer_->stop();
    tone_.Stop();
}

void FocusDialog::SelectRange(StarSizeRange range) {
    ranges_->button(static_cast<int>(range))->setChecked(true);
}

void FocusDialog::Tick() {
    const bool audio = audio_->isChecked();
    // checkedId is -1 when no button is checked. The clamp turns that into range 0.
    const auto range = static_cast<StarSizeRange>(std::max(0, ranges_->checkedId()));
    const FocusReading reading = source_.Read();
    const double width = reading.fwhmPixels * arcsecPerPixel_;
    // A negative pixel FWHM marks no measurement and is passed on as -1 rather than scaled.
    const double a = reading.fwhmPixels < 0 ? -1.0 : width;
    const FocusTraces traces = FocusTracesOf(a, reading.intensity, chart_->Upper());
    chart_->PushValue(traces.width, 0);
    chart_->PushValue(traces.intensity, 1);

    const SizeLimits limits = LimitsOf(range);
    lastFrequency_ = ToneFrequencyHz(a, limits);
    // A new range stops the tone and rescales the chart. The tone can restart later in this same
    // tick if audio is on.
    if (limits.high != chart_->Upper()) {
        tone_.Stop();
        chart_->SetVerticalRange(0, limits.high, 3);
        chart_->RebuildGrid();
        chart_->update();
    }
    // A frequency of 0 means no tone for this width.
    if (!audio || lastFrequency_ == 0) {
        tone_.Stop();
        return;
    }
    tone_.Sound(lastFrequency_);
}

void FocusDialog::reject() {
    // The tone is stopped before closing because reject may only hide the dialog.
    tone_.Stop();
    QDialog::reject();
}

}  // namespace corvale::dialogs
