#include "PWCacheHome.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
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

bool PWMakePrivateFolders(const std::string &path, std::string *error) {
    // Each part in turn, from the top: mkdir leaves an existing folder (and
    // its mode) alone with EEXIST.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at != path.size() && path[at] != '/') continue;
        if (path[at - 1] == '/') continue;  // "//" or a trailing "/"
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot make " + part + ": " + strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    int err = errno == EEXIST ? ENOTDIR : errno;
    if (error) *error = "cannot make " + path + ": " + strerror(err);
    return false;
}
