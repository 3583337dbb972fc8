#pragma once

#include <QObject>
#include <QTemporaryFile>
#include <memory>

class QSoundEffect;

namespace corvale::pelwatch {

// The alarm: a short tone through the sound system when an audio output exists, else the
// terminal bell. Never an error when there is no sound device.
class AlarmSound : public QObject {
    Q_OBJECT

public:
    explicit AlarmSound(QObject* parent = nullptr);
    ~AlarmSound() override;

    void Play();
    // True when the tone goes to an audio output rather than the bell.
    bool HasAudioOutput() const { return effect_ != nullptr; }

private:
    QTemporaryFile toneFile_;
    QSoundEffect* effect_ = nullptr;
};

// A WAV file of a short two-tone chime (16-bit mono PCM).
QByteArray MakeChimeWav();

}  // namespace corvale::pelwatch
