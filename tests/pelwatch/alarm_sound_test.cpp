/*
 * Checks that the generated chime is a short, consistent WAV, and that playing it twice works
 * whether an audio device or only the terminal bell is there.
 */
#include "pelwatch/alarm_sound.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include "tests/common/qt_test_application.h"

namespace corvale::pelwatch {
namespace {

TEST(AlarmSound, ChimeIsAWellFormedShortWav) {
    const QByteArray wav = MakeChimeWav();
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // The RIFF size counts everything after its first 8 bytes. The data size at offset 40 counts
    // everything after the 44-byte header.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
    const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    // Duration is data bytes / 2 / sample rate, so samples are taken to be 2 bytes each. It must
    // lie between 0.1 and 1 s.
    const double seconds = (wav.size() - 44) / 2.0 / rate;
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 1.0);
}

TEST(AlarmSound, PlaysWithOrWithoutAnAudioDevice) {
    AlarmSound sound;
    sound.Play();
    sound.Play();
    SUCCEED() << (sound.HasAudioOutput() ? "audio output" : "terminal bell");
}

}  // namespace
}  // namespace corvale::pelwatch
