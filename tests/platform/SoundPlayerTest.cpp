#include "platform/SoundPlayer.h"
#include "platform/ProgramFolders.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

qint16 sampleAt(const QByteArray& wav, int i)
{
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
}

} // namespace

TEST(SoundPlayer, PingIsAShortFadingMonoWave)
{
    const QByteArray wav = platform::pingWav();
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);      // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u); // samples per second
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);     // bits
    const int samples = int(qFromLittleEndian<quint32>(wav.constData() + 40)) / 2;
    EXPECT_EQ(44 + samples * 2, wav.size());
    EXPECT_NEAR(samples / 44100.0, 0.32, 0.01);

    int peak = 0;
    for (int i = 0; i < samples; ++i)
        peak = std::max(peak, std::abs(int(sampleAt(wav, i))));
    EXPECT_GT(peak, 12000);
    EXPECT_LT(peak, 32000);                                     // no clipping
    EXPECT_LT(std::abs(int(sampleAt(wav, 0))), 200);            // a soft start
    EXPECT_LT(std::abs(int(sampleAt(wav, samples - 1))), 1000); // and faded out at the end
}

TEST(SoundPlayer, PlaysOnlyKnownSoundsAndStaysSilentWithoutAnAudioDevice)
{
    auto player = platform::makeEffectSoundPlayer();
    const QString file = platform::cacheFolder() + "/ping.wav";
    player->play("Basso");
    EXPECT_FALSE(QFile::exists(file));
    player->play("Ping");
    // Only a machine with an audio output gets the sound file at all.
    EXPECT_EQ(QFile::exists(file), !QMediaDevices::audioOutputs().isEmpty());
    player->play("Ping");
}
