#include "app/SessionWiring.h"

#include "panels/NookWhisper.h"
#include "platform/SoundPlayer.h"
#include "session/Auth.h"
#include "session/DeskNet.h"
#include "web/WebHelper.h"

void wireSession()
{
    static const std::unique_ptr<platform::SoundPlayer> sound = platform::makeEffectSoundPlayer();
    // The token bridge's pages live in the web helper, started when the bridge first needs one.
    Auth::installPages(WebHelper::shared().probePages());
    DeskNet::Services& services = DeskNet::shared().services();
    services.tokens = &Auth::shared();
    services.sound = sound.get();
    // A whisper opened by the session itself (the friends pane's chat button) stands on its own.
    services.openWhisper = [](const DeskNet::Person& person) {
        WhisperPanel::shared().show(person, nullptr);
    };
}
