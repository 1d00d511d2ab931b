#pragma once

#include <QString>

namespace platform {

// The program's own folders, named "欧洛天地" under the user's XDG folders (the home-relative defaults
// when the variables are unset). Not created here.
// $XDG_DATA_HOME/欧洛天地: the log and the web profile's stored data.
QString dataFolder();
// $XDG_CACHE_HOME/欧洛天地: caches that can be made again.
QString cacheFolder();

} // namespace platform
