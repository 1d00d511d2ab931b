#pragma once

#include "platform/Modules.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace platform {

// Plays the program's short notice sounds by name. Only "Ping" (the whisper sound) exists; other
// names play nothing. Main thread only; never blocks and never reports a failure: a machine without
// an audio device simply stays silent.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& name) = 0;
};

// Plays nothing; used in tests and wherever no sound is wanted.
class SilentSoundPlayer final : public SoundPlayer {
public:
    void play(const QString&) override {}
};

// The whisper sound of our own making: a short two-partial chime that fades out, as a 16-bit mono
// WAV file at 44.1 kHz.
QByteArray pingWav();

// Plays sounds through QSoundEffect. The sound file is written once into the program's cache folder;
// without an audio output nothing is loaded or played. Qt's sound library lives in a module of the
// program (liborlozell-sound.so beside it, Modules.h), loaded at the first sound, so the program starts
// and idles without it; without the module it plays nothing.
std::unique_ptr<SoundPlayer> makeEffectSoundPlayer();

// The table of the sound module: a new player on QSoundEffect.
struct SoundLibs {
    ModuleFunction<std::unique_ptr<SoundPlayer> (*)()> effectPlayer;
};

} // namespace platform

// The module's entry point (Modules.h): its table.
extern "C" platform::ModuleAnswer orloSoundModule();
