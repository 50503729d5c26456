#include "PWCacheHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string PWUserHome() {
    std::string home;
    if (const char *h = getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        // getpwuid_r: the loader's thread finds the cache by this too.
        struct passwd pw, *found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home.empty() ? "/" : home;
}

std::string PWUserCacheHome() {
    const char *xdg = getenv("XDG_CACHE_HOME");
    // The XDG base directory rules: a relative path is invalid and ignored.
    if (xdg && xdg[0] == '/') return xdg;
    std::string home = PWUserHome();
    return (home == "/" ? "" : home) + "/.cache";
}
