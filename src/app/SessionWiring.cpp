#include "app/SessionWiring.h"

#include "panels/NookWhisper.h"
#include "platform/SoundPlayer.h"
#include "session/Auth.h"
#include "session/DeskNet.h"

void wireSession()
{
    static const std::unique_ptr<platform::SoundPlayer> sound = platform::makeEffectSoundPlayer();
    DeskNet::Services& services = DeskNet::shared().services();
    services.tokens = &Auth::shared();
    services.sound = sound.get();
    // A whisper opened by the session itself (the friends pane's chat button) stands on its own.
    services.openWhisper = [](const DeskNet::Person& person) {
        WhisperPanel::shared().show(person, nullptr);
    };
}
