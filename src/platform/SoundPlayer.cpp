#include "platform/SoundPlayer.h"

#include "platform/Modules.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

// Defined where the module's code is built in (the tests that play sounds); the program loads the module.
extern "C" platform::ModuleAnswer orloSoundModule() __attribute__((weak));

namespace platform {

namespace {

void appendLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendLe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

QByteArray pingWav()
{
    constexpr int rate = 44100;
    constexpr double seconds = 0.32;
    constexpr int frames = int(rate * seconds);
    constexpr double attack = 0.004; // a soft start, so the chime does not click

    QByteArray samples;
    samples.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double envelope = std::min(1.0, t / attack) * std::exp(-t * 14.0);
        const double tone = 0.62 * std::sin(2 * std::numbers::pi * 1318.5 * t) +
                            0.23 * std::sin(2 * std::numbers::pi * 2637.0 * t) * std::exp(-t * 10.0);
        const double v = std::clamp(tone * envelope * 0.8, -1.0, 1.0);
        appendLe16(samples, quint16(qint16(std::lround(v * 32767.0))));
    }

    QByteArray wav;
    wav.append("RIFF");
    appendLe32(wav, quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);       // format chunk size
    appendLe16(wav, 1);        // PCM
    appendLe16(wav, 1);        // mono
    appendLe32(wav, rate);     // sample rate
    appendLe32(wav, rate * 2); // byte rate
    appendLe16(wav, 2);        // block align
    appendLe16(wav, 16);       // bits per sample
    wav.append("data");
    appendLe32(wav, quint32(samples.size()));
    wav.append(samples);
    return wav;
}

namespace {

// The player in the sound module, made at the first sound.
class ModuleSoundPlayer final : public SoundPlayer {
public:
    void play(const QString& name) override
    {
        if (name != QStringLiteral("Ping"))
            return;
        if (!tried_) {
            tried_ = true;
            static Module<SoundLibs> module("orlozell-sound", "orloSoundModule", orloSoundModule);
            player_ = module.call(&SoundLibs::effectPlayer);
        }
        if (player_)
            player_->play(name);
    }

private:
    bool tried_ = false;
    std::unique_ptr<SoundPlayer> player_;
};

} // namespace

std::unique_ptr<SoundPlayer> makeEffectSoundPlayer()
{
    return std::make_unique<ModuleSoundPlayer>();
}

} // namespace platform
