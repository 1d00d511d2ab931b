#include "app/SessionWiring.h"

#include "app/Auth.h"
#include "app/DeskNet.h"
#include "platform/SoundPlayer.h"

void wireSession()
{
    static const std::unique_ptr<platform::SoundPlayer> sound = platform::makeEffectSoundPlayer();
    DeskNet::Services& services = DeskNet::shared().services();
    services.tokens = &Auth::shared();
    services.sound = sound.get();
}
