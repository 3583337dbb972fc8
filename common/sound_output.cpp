/*
 * Generates tones as 16-bit little-endian mono PCM at kToneSampleRate and plays them through a Qt
 * audio sink, or wraps the same samples in a WAV header. The constructor leaves the sink null when
 * no output device exists or it refuses the format. Play then falls back to the application beep.
 */
#include "common/sound_output.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvale {

namespace {

void AppendLe32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendLe16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

QByteArray MakeTonePcm(std::span<const ToneNote> notes) {
    QByteArray samples;
    for (const ToneNote& note : notes) {
        // Samples per note are rate times milliseconds over 1000, so 100 ms gives 2205. Negative
        // durations are clamped to zero samples.
        const int count = kToneSampleRate * std::max(0, note.milliseconds) / 1000;
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kToneSampleRate;
            // A linear ramp over the first and last 200 samples, about 9 ms at 22050 Hz. A note
            // shorter than 400 samples never reaches full level.
            const double fade = std::min({1.0, i / 200.0, (count - i) / 200.0});
            // Half of full scale, so the peak is about 16383.
            const double value =
                0.5 * fade * std::sin(2.0 * std::numbers::pi * note.frequencyHz * t);
            // The signed value is cast to unsigned only to keep its bit pattern for the 16-bit
            // writer.
            AppendLe16(samples, static_cast<quint16>(static_cast<qint16>(value * 32767.0)));
        }
    }
    return samples;
}

QByteArray MakeToneWav(std::span<const ToneNote> notes) {
    const QByteArray samples = MakeTonePcm(notes);
    QByteArray wav("RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 8 of the fmt header, 16
    // of the fmt body and 8 of the data header make 36, plus the samples.
    AppendLe32(wav, static_cast<quint32>(36 + samples.size()));
    wav.append("WAVEfmt ");
    AppendLe32(wav, 16);
    AppendLe16(wav, 1);  // PCM
    AppendLe16(wav, 1);  // mono
    AppendLe32(wav, kToneSampleRate);
    // Byte rate is the rate times 2 bytes per mono 16-bit sample; the next two fields are block
    // alignment 2 and 16 bits.
    AppendLe32(wav, kToneSampleRate * 2);
    AppendLe16(wav, 2);
    AppendLe16(wav, 16);
    wav.append("data");
    AppendLe32(wav, static_cast<quint32>(samples.size()));
    wav.append(samples);
    return wav;
}

SoundOutput::SoundOutput(QObject* parent) : QObject(parent) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return;
    }
    QAudioFormat format;
    format.setSampleRate(kToneSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        return;
    }
    // Parented to this object, so Qt deletes it with the SoundOutput.
    sink_ = new QAudioSink(device, format, this);
}

SoundOutput::~SoundOutput() {
    if (sink_ != nullptr) {
        sink_->stop();
    }
}

void SoundOutput::Play(std::span<const ToneNote> notes) {
    if (sink_ == nullptr || sink_->error() == QAudio::FatalError) {
        QApplication::beep();
        return;
    }
    // The sink is stopped before its buffer is closed and refilled, so it never reads a buffer
    // that is being replaced; samples_ stays a member so the bytes remain while playback runs.
    sink_->stop();
    buffer_.close();
    samples_ = MakeTonePcm(notes);
    buffer_.setData(samples_);
    buffer_.open(QIODevice::ReadOnly);
    sink_->start(&buffer_);
}

}  // namespace corvale
