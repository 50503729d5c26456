#pragma once
// Where the user's caches go: $XDG_CACHE_HOME when it is set and an absolute
// path, else ~/.cache (the home folder from $HOME, or from the password
// database when HOME is unset). Nothing is created here.

#include <string>

std::string PWUserCacheHome();
