#include "PWCacheHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string PWUserCacheHome() {
    const char *xdg = getenv("XDG_CACHE_HOME");
    // The XDG base directory rules: a relative path is invalid and ignored.
    if (xdg && xdg[0] == '/') return xdg;
    std::string home;
    if (const char *h = getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw, *found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) home = "/tmp";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? "" : home) + "/.cache";
}
