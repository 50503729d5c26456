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

// Makes the folder at path (absolute) and each of its missing parents with
// mode 0700, as the XDG base directory rules ask of a cache folder the
// program makes; folders already there are left as they are. true when path
// is a folder afterwards (or a link to one); else false and *error, the
// system's text naming the folder that could not be made.
bool PWMakePrivateFolders(const std::string &path, std::string *error = nullptr);
