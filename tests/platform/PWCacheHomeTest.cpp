// Where the user's caches go: XDG_CACHE_HOME when absolute, else ~/.cache.
#include "PWCacheHome.h"

#include <cstdlib>

#include <gtest/gtest.h>

TEST(PWCacheHomeTest, FollowsXDGCacheHomeOnlyWhenAbsolute) {
    static const struct {
        const char *xdg;   // nullptr = unset
        const char *home;
        const char *want;
    } kCases[] = {
        {"/var/cache/me", "/home/me", "/var/cache/me"},
        {nullptr, "/home/me", "/home/me/.cache"},
        {"", "/home/me", "/home/me/.cache"},
        {"relative/cache", "/home/me/", "/home/me/.cache"},
        {nullptr, "/", "/.cache"},
    };
    std::string oldXDG = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    for (auto &c : kCases) {
        if (c.xdg) setenv("XDG_CACHE_HOME", c.xdg, 1);
        else unsetenv("XDG_CACHE_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(PWUserCacheHome(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
    }
    // Without HOME the password database names the home folder.
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    std::string fromPasswd = PWUserCacheHome();
    EXPECT_EQ(fromPasswd.substr(fromPasswd.size() - 7), "/.cache");
    EXPECT_EQ(fromPasswd[0], '/');
    if (!oldXDG.empty()) setenv("XDG_CACHE_HOME", oldXDG.c_str(), 1);
    if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
}
