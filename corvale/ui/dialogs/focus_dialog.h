#pragma once

#include <QDialog>
#include <memory>

#include "common/sound_output.h"
#include "corvale/guiding/engine_access.h"
#include "corvale/ui/dialogs/focus_tone.h"
#include "corvale/ui/dialogs/tone_generator.h"

class QCheckBox;
class QButtonGroup;
class QTimer;

namespace corvale {
class StripChart;
}

namespace corvale::dialogs {

// One reading of the star for the focus dialog.
struct FocusReading {
    double fwhmPixels = -1;  // Gaussian FWHM; negative without a star
    double intensity = 0;    // 0..255
};

class FocusStarSource {
public:
    virtual ~FocusStarSource() = default;
    virtual FocusReading Read() = 0;
};

// The engine as the focus dialog's star source, obtained for each reading and given back at
// once (no star while there is no engine).
class EngineFocusSource final : public FocusStarSource {
public:
    explicit EngineFocusSource(EngineAccess& engine) : engine_(engine) {}
    FocusReading Read() override;

private:
    EngineAccess& engine_;
};

// Beeps through the sound output on the GUI thread; called on the tone thread, it waits there
// while the beep sounds.
class SoundOutputBeeper final : public Beeper {
public:
    explicit SoundOutputBeeper(SoundOutput& output) : output_(output) {}
    void Beep(int frequencyHz, int durationMs) override;
    void Pause(int milliseconds) override;

private:
    SoundOutput& output_;
};

// The focus dialog: the star's width (and brightness) on a strip chart every 300 ms and, with
// "Audio" ticked, a tone whose pitch rises as the star gets smaller.
class FocusDialog : public QDialog {
    Q_OBJECT

public:
    FocusDialog(FocusStarSource& source, double arcsecPerPixel, QWidget* parent = nullptr);
    ~FocusDialog() override;

    // One timer event (public for tests).
    void Tick();

    StripChart* Chart() const { return chart_; }
    QCheckBox* Audio() const { return audio_; }
    void SelectRange(StarSizeRange range);
    int LastFrequencyHz() const { return lastFrequency_; }
    bool ToneRunning() const { return tone_.Running(); }

    void reject() override;

private:
    FocusStarSource& source_;
    double arcsecPerPixel_;
    StripChart* chart_ = nullptr;
    QCheckBox* audio_ = nullptr;
    QButtonGroup* ranges_ = nullptr;
    QTimer* timer_ = nullptr;
    int lastFrequency_ = 0;
    // Declared before the tone, so the tone thread has ended before they go.
    SoundOutput output_;
    SoundOutputBeeper beeper_{output_};
    ToneGenerator tone_{beeper_};
};

}  // namespace corvale::dialogs
