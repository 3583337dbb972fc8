#pragma once

#include <QByteArray>
#include <QObject>

#include "common/sound_output.h"

namespace corvale::pelwatch {

// The alarm: a short chime through the sound system when an audio output exists, else the
// terminal bell. Never an error when there is no sound device.
class AlarmSound : public QObject {
    Q_OBJECT

public:
    explicit AlarmSound(QObject* parent = nullptr);

    void Play();
    // True when the tone goes to an audio output rather than the bell.
    bool HasAudioOutput() const { return output_.HasAudioOutput(); }

private:
    SoundOutput output_;
};

// A WAV file of the chime (16-bit mono PCM).
QByteArray MakeChimeWav();

}  // namespace corvale::pelwatch
