#include "pelwatch/alarm_sound.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvale::pelwatch {

namespace {

constexpr int kSampleRate = 22050;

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

QByteArray MakeChimeWav() {
    // Two falling notes of 150 ms each, faded in and out so that they do not click.
    const double notes[] = {1318.5, 987.8};
    const int perNote = kSampleRate * 15 / 100;
    QByteArray samples;
    for (const double frequency : notes) {
        for (int i = 0; i < perNote; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double fade = std::min({1.0, i / 200.0, (perNote - i) / 200.0});
            const double value = 0.5 * fade * std::sin(2.0 * std::numbers::pi * frequency * t);
            AppendLe16(samples, static_cast<quint16>(static_cast<qint16>(value * 32767.0)));
        }
    }
    QByteArray wav("RIFF");
    AppendLe32(wav, static_cast<quint32>(36 + samples.size()));
    wav.append("WAVEfmt ");
    AppendLe32(wav, 16);
    AppendLe16(wav, 1);  // PCM
    AppendLe16(wav, 1);  // mono
    AppendLe32(wav, kSampleRate);
    AppendLe32(wav, kSampleRate * 2);
    AppendLe16(wav, 2);
    AppendLe16(wav, 16);
    wav.append("data");
    AppendLe32(wav, static_cast<quint32>(samples.size()));
    wav.append(samples);
    return wav;
}

AlarmSound::AlarmSound(QObject* parent) : QObject(parent) {
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return;
    }
    toneFile_.setFileTemplate(QDir::tempPath() + QStringLiteral("/pelwatch-alarm-XXXXXX.wav"));
    if (!toneFile_.open() || toneFile_.write(MakeChimeWav()) < 0 || !toneFile_.flush()) {
        return;
    }
    effect_ = new QSoundEffect(this);
    effect_->setSource(QUrl::fromLocalFile(toneFile_.fileName()));
}

AlarmSound::~AlarmSound() = default;

void AlarmSound::Play() {
    if (effect_ != nullptr && effect_->status() != QSoundEffect::Error) {
        effect_->play();
        return;
    }
    QApplication::beep();
}

}  // namespace corvale::pelwatch
