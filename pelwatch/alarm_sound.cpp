#include "pelwatch/alarm_sound.h"

namespace corvale::pelwatch {

namespace {

// Two falling notes of 150 ms each.
constexpr ToneNote kChime[] = {{1318.5, 150}, {987.8, 150}};

}  // namespace

QByteArray MakeChimeWav() {
    return MakeToneWav(kChime);
}

AlarmSound::AlarmSound(QObject* parent) : QObject(parent) {}

void AlarmSound::Play() {
    output_.Play(kChime);
}

}  // namespace corvale::pelwatch
