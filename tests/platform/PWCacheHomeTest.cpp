// Where the user's caches go: XDG_CACHE_HOME when absolute, else ~/.cache;
// the home folder that the cache and the settings share; and the cache's
// folders made private when missing.
#include "PWCacheHome.h"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "PWDefaultsFile.h"
#include "ScopedEnv.h"
#include "TempDir.h"

TEST(PWCacheHomeTest, FollowsXDGCacheHomeOnlyWhenAbsolute) {
    static const struct {
        const char *xdg;  // nullptr = unset
        const char *home;
        const char *want;
    } kCases[] = {
        {"/var/cache/me", "/home/me", "/var/cache/me"},
        {nullptr, "/home/me", "/home/me/.cache"},
        {"", "/home/me", "/home/me/.cache"},
        {"relative/cache", "/home/me/", "/home/me/.cache"},
        {nullptr, "/", "/.cache"},
    };
    for (auto &c : kCases) {
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(PWUserCacheHome(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
    }
    // Without HOME the password database names the home folder.
    ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    std::string fromPasswd = PWUserCacheHome();
    EXPECT_EQ(fromPasswd.substr(fromPasswd.size() - 7), "/.cache");
    EXPECT_EQ(fromPasswd[0], '/');
}

// A HOME that is empty or relative names no folder: the cache and the
// settings both go by the password database then, as with no HOME at all,
// and never to two different places.
TEST(PWCacheHomeTest, CacheAndSettingsShareOneHome) {
    ScopedEnv xdgCache("XDG_CACHE_HOME", nullptr);
    ScopedEnv xdgConfig("XDG_CONFIG_HOME", nullptr);
    std::string fromPasswd;
    {
        ScopedEnv home("HOME", nullptr);
        fromPasswd = PWUserHome();
    }
    ASSERT_EQ(fromPasswd[0], '/');
    static const struct {
        const char *home;  // nullptr = unset
        std::string want;  // "" = the password database's
    } kCases[] = {
        {"/home/me", "/home/me"},
        {"/home/me//", "/home/me"},
        {"/", "/"},
        {"", ""},
        {"relative/me", ""},
        {"./me", ""},
        {"~", ""},
        {nullptr, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.home ? std::string("\"") + c.home + "\"" : "(unset)");
        ScopedEnv home("HOME", c.home);
        std::string want = c.want.empty() ? fromPasswd : c.want;
        std::string under = want == "/" ? "" : want;
        EXPECT_EQ(PWUserHome(), want);
        EXPECT_EQ(PWUserCacheHome(), under + "/.cache");
        EXPECT_EQ(PWDefaultsFile::configFolder(), under + "/.config/perlwing-photos");
    }
}

// A new account has no ~/.cache: the cache folder and each missing parent
// are made private (0700), while folders already there keep their modes.
TEST(PWCacheHomeTest, MakesTheMissingFoldersPrivateAndLeavesTheOthers) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("home").c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(PWMakePrivateFolders(dir.file("home/.cache/Perlwing Photos"), &error)) << error;
    for (const char *made : {"home/.cache", "home/.cache/Perlwing Photos"}) {
        struct stat st;
        ASSERT_EQ(stat(dir.file(made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("home").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Made already: nothing to do.
    EXPECT_TRUE(PWMakePrivateFolders(dir.file("home/.cache/Perlwing Photos/"), &error)) << error;

    // A file in the way: said, naming the folder that could not be made.
    dir.write("home/file", "x");
    EXPECT_FALSE(PWMakePrivateFolders(dir.file("home/file/cache"), &error));
    EXPECT_EQ(error, "cannot make " + dir.file("home/file/cache") + ": Not a directory");
    EXPECT_FALSE(PWMakePrivateFolders(dir.file("home/file"), &error));
    EXPECT_EQ(error, "cannot make " + dir.file("home/file") + ": Not a directory");
}
