// The update check's reply: the server's version file, and its version compared with ours.
#include "FuzzSupport.h"
#include "app/Config.h"
#include "app/Prefs.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const auto info = Prefs::parseUpdateReply(fuzzsupport::bytes(data, size));
    if (info) {
        const bool later = Prefs::newer(info->version, Config::version());
        require(!(later && Prefs::newer(Config::version(), info->version)), "versions are ordered one way");
        require(!Prefs::newer(info->version, info->version), "no version is later than itself");
    }
    return 0;
}
