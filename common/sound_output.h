#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <span>

class QAudioSink;

namespace corvale {

// One note of a generated tone.
struct ToneNote {
    double frequencyHz = 0;
    int milliseconds = 0;
};

inline constexpr int kToneSampleRate = 22050;

// 16-bit mono PCM samples of the notes in turn, each faded in and out so that it does not click.
QByteArray MakeTonePcm(std::span<const ToneNote> notes);

// The same samples as a WAV file.
QByteArray MakeToneWav(std::span<const ToneNote> notes);

// Plays generated tones through the default audio output when one exists, else rings the
// terminal bell. No sound device is never an error. Lives on the GUI thread.
class SoundOutput : public QObject {
    Q_OBJECT

public:
    explicit SoundOutput(QObject* parent = nullptr);
    ~SoundOutput() override;

    // Starts the tone and returns; a new tone replaces one still playing.
    void Play(std::span<const ToneNote> notes);
    // True when tones go to an audio output rather than the bell.
    bool HasAudioOutput() const { return sink_ != nullptr; }

private:
    QAudioSink* sink_ = nullptr;
    QBuffer buffer_;
    QByteArray samples_;
};

}  // namespace corvale
