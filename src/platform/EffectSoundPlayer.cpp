/*
 * Plays the "Ping" sound through QSoundEffect and offers a factory for such players in the
 * module's table. QSoundEffect takes its source as a URL, so the WAV bytes are first kept as a
 * file in the cache folder. The effect is made on the first play that finds an audio output and a
 * usable file, then reused.
 */
#include "platform/SoundPlayer.h"

#include "platform/ProgramFolders.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSaveFile>
#include <QSoundEffect>

namespace platform {

namespace {

QString cachedPingFile()
{
    const QString dir = cacheFolder();
    QString path = dir + QStringLiteral("/ping.wav");
    const QByteArray wav = pingWav();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == wav)
        return path;
    // A missing or differing file is written anew; QSaveFile replaces the old one only at
    // commit().
    QDir().mkpath(dir);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size() || !file.commit())
        return {};
    return path;
}

class EffectSoundPlayer final : public SoundPlayer {
public:
    void play(const QString& name) override
    {
        if (name != QStringLiteral("Ping"))
            return;
        // effect_ stays null after a failed try, so the next play() tries again.
        if (!effect_) {
            if (QMediaDevices::audioOutputs().isEmpty())
                return; // no device now; one may appear later
            const QString file = cachedPingFile();
            if (file.isEmpty())
                return;
            effect_ = std::make_unique<QSoundEffect>();
            effect_->setSource(QUrl::fromLocalFile(file));
            effect_->setVolume(0.6f);
        }
        effect_->play();
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
};

std::unique_ptr<SoundPlayer> newEffectPlayer()
{
    return std::make_unique<EffectSoundPlayer>();
}

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::ModuleAnswer orloSoundModule()
{
    static const platform::SoundLibs table{.effectPlayer = &platform::newEffectPlayer};
    return platform::answerWith(table);
}
