#pragma once
// The user's folders, by one rule for the settings and the cache alike.
// Nothing is created here; any thread may call these.

#include <string>

// The home folder: $HOME when it is an absolute path, else the password
// database's entry for the user (a relative HOME names no place, since it
// would move with the working folder, and an empty one is unset); "/" when
// neither gives one. Without trailing slashes, "/" itself excepted.
std::string PWUserHome();

// Where the user's caches go: $XDG_CACHE_HOME when it is set and an absolute
// path, else PWUserHome()'s .cache.
std::string PWUserCacheHome();
