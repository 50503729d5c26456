// The settings store on disk: where its file lives, what reads through to the
// registered defaults, how values of one kind read as another, damaged files
// left alone, and two processes storing at once.
#include "PWDefaultsFile.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "PWAtomicFile.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

// Drives the settings store through its life cycle: a value set on an object is held in memory and
// reads back at once, synchronize() carries it to a property list named after the domain, and a
// second object on the same folder shows what reached the disk. Lookups go from set or stored
// values to registered defaults, and then to zero, false or nullopt. Each test works in a TempDir
// of its own, so the tests share only this domain name and one damaged sample text.
const char kDomain[] = "com.quorvex.ostrel.perlwing-photos";

TEST(PWDefaultsFile, FileIsInTheUsersConfigFolder) {
    static const struct {
        const char *xdg;  // nullptr = unset
        const char *want;
    } kCases[] = {
        {"/srv/conf", "/srv/conf/perlwing-photos"},
        {nullptr, "/home/ann/.config/perlwing-photos"},
        {"", "/home/ann/.config/perlwing-photos"},
        {"relative/conf", "/home/ann/.config/perlwing-photos"},
    };
    // HOME is fixed for the whole test, so the fallback rows have a known answer whatever account
    // runs them.
    ScopedEnv home("HOME", "/home/ann");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        // The variable changes on each pass within one process, so configFolder() has to read the
        // environment at every call and cannot keep its first answer.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(PWDefaultsFile::configFolder(), c.want);
    }
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Must be set before the store is made: no folder is passed to the constructor, so the store
    // finds its place through this variable.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    PWDefaultsFile store(kDomain);
    EXPECT_EQ(store.path(), dir.path() + "/perlwing-photos/" + kDomain + ".plist");
    store.setInteger(20, "Seconds");
    ASSERT_TRUE(store.synchronize());
    // Looks for the element in the raw text, so the check does not lean on the same reader that
    // the store uses.
    EXPECT_NE(dir.read(std::string("perlwing-photos/") + kDomain + ".plist")
                  .find("<integer>20</integer>"),
              std::string::npos);
}

TEST(PWDefaultsFile, StoredOverRegisteredOverNothing) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string folder = dir.file("conf");
    {
        PWDefaultsFile store(kDomain, folder);
        store.registerDefaults({{"Seconds", 12LL}, {"ShowTitles", true}});
        EXPECT_EQ(store.integerForKey("Seconds"), 12);
        EXPECT_TRUE(store.boolForKey("ShowTitles"));
        EXPECT_FALSE(store.boolForKey("Debug"));
        EXPECT_EQ(store.integerForKey("Missing"), 0);
        EXPECT_EQ(store.stringForKey("FeedURL"), std::nullopt);
        // With nothing set there is nothing to store, which counts as success and leaves no file
        // behind.
        ASSERT_TRUE(store.synchronize());
        EXPECT_FALSE(std::filesystem::exists(store.path()))
            << "registered defaults are never written";

        store.setInteger(3, "Seconds");
        store.setBool(false, "ShowTitles");
        EXPECT_EQ(store.integerForKey("Seconds"), 3) << "a set value reads back at once";
        ASSERT_TRUE(store.synchronize());
    }
    // No defaults are registered on this object, so the 3 can only come from the file.
    PWDefaultsFile again(kDomain, folder);
    EXPECT_EQ(again.integerForKey("Seconds"), 3);
    EXPECT_FALSE(again.boolForKey("ShowTitles"));
    auto file = PWPropertyList::readFile(again.path());
    ASSERT_TRUE(file);
    // Compares the whole dictionary, because a missing ShowTitles would also read as false above:
    // the false has to be stored explicitly, and no other key may appear.
    EXPECT_EQ(*file,
              PWPropertyList(PWPropertyList::Dictionary{{"Seconds", 3LL}, {"ShowTitles", false}}));

    // Another store's write is seen after synchronize; unsynchronized values
    // are not.
    PWDefaultsFile other(kDomain, folder);
    // The order matters here: the other store has to synchronize first, and this one then has to
    // synchronize too before it sees the new key. Seconds is still 3 afterwards, so the other
    // store added its key to the file's contents and did not replace them.
    other.setString("https://example.org/planet.json", "FeedURL");
    EXPECT_EQ(again.stringForKey("FeedURL"), std::nullopt);
    ASSERT_TRUE(other.synchronize());
    ASSERT_TRUE(again.synchronize());
    EXPECT_EQ(again.stringForKey("FeedURL"), "https://example.org/planet.json");
    EXPECT_EQ(again.integerForKey("Seconds"), 3);
}

TEST(PWDefaultsFile, ARemovedValueReadsAsItsDefaultAndLeavesTheFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string folder = dir.file("conf");
    {
        PWDefaultsFile store(kDomain, folder);
        store.setString("https://example.org/planet.json", "FeedURL");
        store.setInteger(20, "Seconds");
        ASSERT_TRUE(store.synchronize());
    }
    PWDefaultsFile store(kDomain, folder);
    // The file holds 20 and the default is 12, so the two sources can be told apart once the
    // stored value is removed.
    store.registerDefaults({{"Seconds", 12LL}});
    store.removeValue("FeedURL");
    store.removeValue("Seconds");
    EXPECT_EQ(store.stringForKey("FeedURL"), std::nullopt) << "removed at once, before synchronize";
    EXPECT_EQ(store.integerForKey("Seconds"), 12);
    store.setInteger(25, "Seconds");  // set again after the removal: kept
    ASSERT_TRUE(store.synchronize());

    auto file = PWPropertyList::readFile(store.path());
    ASSERT_TRUE(file);
    // The removed key is gone from the file altogether, not kept with an empty value, and the
    // later 25 wins over the earlier removal of Seconds.
    EXPECT_EQ(*file, PWPropertyList(PWPropertyList::Dictionary{{"Seconds", 25LL}}));
    PWDefaultsFile again(kDomain, folder);
    EXPECT_EQ(again.stringForKey("FeedURL"), std::nullopt);
}

// Integer and boolean readings of a string are independent: " 42 seconds" gives 42 but false,
// while "twelve" gives 0 but true. A real is cut, not rounded, so 12.9 reads as 12.
TEST(PWDefaultsFile, ValuesReadAcrossKinds) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write(std::string("conf/") + kDomain + ".plist",
              PWPropertyList(PWPropertyList::Dictionary{{"int7", 7LL},
                                                        {"int0", 0LL},
                                                        {"yes", true},
                                                        {"no", false},
                                                        {"real", 12.9},
                                                        {"s42", " 42 seconds"},
                                                        {"sYes", "Yes"},
                                                        {"sTrue", "true"},
                                                        {"s0", "0"},
                                                        {"sNo", "NO"},
                                                        {"sEmpty", ""},
                                                        {"s9", "9"},
                                                        {"sWord", "twelve"}})
                  .toXML());
    PWDefaultsFile store(kDomain, dir.file("conf"));
    static const struct {
        const char *key;
        long long integer;
        bool boolean;
        // Only values stored as strings read as strings; numbers and booleans give nullopt. A
        // stored empty string stays "", which keeps it distinct from an absent key.
        std::optional<std::string> string;
    } kCases[] = {
        {"int7", 7, true, std::nullopt},
        {"int0", 0, false, std::nullopt},
        {"yes", 1, true, std::nullopt},
        {"no", 0, false, std::nullopt},
        {"real", 12, true, std::nullopt},
        {"s42", 42, false, " 42 seconds"},
        {"sYes", 0, true, "Yes"},
        {"sTrue", 0, true, "true"},
        {"s0", 0, false, "0"},
        {"sNo", 0, false, "NO"},
        {"sEmpty", 0, false, ""},
        {"s9", 9, true, "9"},
        {"sWord", 0, true, "twelve"},
        {"absent", 0, false, std::nullopt},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.integerForKey(c.key), c.integer);
        EXPECT_EQ(store.boolForKey(c.key), c.boolean);
        EXPECT_EQ(store.stringForKey(c.key), c.string);
    }
}

// Well-formed XML with two good values and one that is refused, 1e30 as an integer. A reader that
// skipped the bad value would seem to work, and the next store would then drop that key from the
// file.
const char kTwentyNoTitlesBig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>Seconds</key><integer>20</integer><key>ShowTitles</key><false/>"
    "<key>Big</key><integer>1e30</integer></dict></plist>\n";

// Returns only lines ended by a newline: "a\nb\nc" gives "a" and "b", and an empty log gives no
// lines. A message without its newline would therefore fail the count made below.
std::vector<std::string> logLines(const std::string &log) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    return lines;
}

// A file that cannot be read in full is never written over: every key it
// holds would be lost (one with a value libplist cannot take once left a
// file holding the single key just stored). It reads as empty with a line,
// whatever errno an earlier call left behind, and a store is refused with
// a second line until the file is mended or removed.
TEST(PWDefaultsFile, DamagedOrForeignFilesAreNeverWrittenOver) {
    // About 2.1 MB of arrays opened and never closed, 300000 levels deep. A parser that recursed
    // once per level could run out of stack, so this has to end as an unreadable file and not as a
    // crash.
    std::string deep = "<plist>";
    for (int i = 0; i < 300000; i++) deep += "<array>";
    // An empty file counts as damaged, not as a file without settings, and so does a valid list
    // whose root is an array. The binary sample gives its length of 9 because it holds a zero
    // byte, where a plain C string would end after three bytes.
    const std::string kFiles[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Seconds</key><integer>2",
        "Seconds = 20;",
        "<plist version=\"1.0\"><array><integer>20</integer></array></plist>",
        "",
        kTwentyNoTitlesBig,
        std::string("\x8f\x03\xd1\x00\x7b\xee\x41\x9c\x02", 9),
        deep,
    };
    for (const std::string &bytes : kFiles) {
        // Cut to 80 characters, since the deeply nested sample would otherwise fill the report.
        SCOPED_TRACE(bytes.substr(0, 80));
        TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        std::string name = std::string("conf/") + kDomain + ".plist";
        dir.write(name, bytes);
        testing::internal::CaptureStderr();
        {
            // A reader that trusted a stale errno would take the damaged file for a missing one,
            // start afresh and write over it.
            errno = ENOENT;  // as a library call before may leave it
            PWDefaultsFile store(kDomain, dir.file("conf"));
            store.registerDefaults({{"Seconds", 12LL}});
            EXPECT_EQ(store.integerForKey("Seconds"), 12);
            // Nothing is waiting to be stored, so both calls succeed despite the unreadable file,
            // and neither may repeat the log line.
            EXPECT_TRUE(store.synchronize());
            EXPECT_TRUE(store.synchronize());

            store.setInteger(25, "Seconds");
            store.setString("https://birds.example/planet.json", "FeedURL");
            EXPECT_FALSE(store.synchronize());
            EXPECT_EQ(dir.read(name), bytes) << "a file not read in full was written over";
            EXPECT_EQ(store.integerForKey("Seconds"), 25) << "what was set waits in memory";

            // Once the user has moved the file away, the waiting values go.
            ASSERT_EQ(std::remove(dir.file(name).c_str()), 0);
            // A missing file is an ordinary fresh start, so the values kept from the refused store
            // are written without being set again.
            EXPECT_TRUE(store.synchronize());
        }
        std::vector<std::string> lines = logLines(testing::internal::GetCapturedStderr());
        // One line for the failed read and one for the refused store; the successful synchronize
        // calls add none.
        ASSERT_EQ(lines.size(), 2u);
        // rfind with position 0 tests for a prefix, which leaves the reason in the brackets free
        // to differ between samples.
        EXPECT_EQ(
            lines[0].rfind(
                "Perlwing Photos: the settings file " + dir.file(name) + " cannot be read (", 0),
            0u)
            << lines[0];
        EXPECT_EQ(lines[1].rfind("Perlwing Photos: the settings are not stored: the settings "
                                 "file " +
                                     dir.file(name) + " cannot be read (",
                                 0),
                  0u)
            << lines[1];
        // A new store without defaults proves that both values reached the disk, not just the
        // first object's memory.
        PWDefaultsFile after(kDomain, dir.file("conf"));
        EXPECT_EQ(after.integerForKey("Seconds"), 25);
        EXPECT_EQ(after.stringForKey("FeedURL"), "https://birds.example/planet.json");
    }
}

// The file is read again under the lock before a store: one damaged since the
// store was made is not written over either.
TEST(PWDefaultsFile, AFileDamagedSinceItWasReadIsNotWrittenOver) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string name = std::string("conf/") + kDomain + ".plist";
    dir.write(name,
              PWPropertyList(PWPropertyList::Dictionary{{"Seconds", 20LL}, {"ShowTitles", false}})
                  .toXML());
    PWDefaultsFile store(kDomain, dir.file("conf"));
    EXPECT_EQ(store.integerForKey("Seconds"), 20);
    // Changes the file behind the store's back, after it has read good values. A value must then
    // be set, because a synchronize with nothing waiting would succeed.
    dir.write(name, kTwentyNoTitlesBig);
    store.setString("https://birds.example/planet.json", "FeedURL");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.synchronize());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read(name), kTwentyNoTitlesBig);
    // The log must quote the offending text, so that a user can find the value to mend.
    EXPECT_NE(log.find("not a number in <integer>: \"1e30\""), std::string::npos) << log;
}

// Two processes storing at once: every read of the file in between parses,
// and at the end the file holds both processes' keys.
TEST(PWDefaultsFile, TwoProcessesStoringLeaveAWholeFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string folder = dir.file("conf");
    const int kRounds = 60;
    pid_t children[2];
    for (int i = 0; i < 2; i++) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            // Each process has its own counter and padding keys, while both write Seconds. Either
            // may be the last to write that one, so its final value is not checked.
            const std::string own = i == 0 ? "A" : "B";
            bool ok = true;
            for (int r = 1; r <= kRounds; r++) {
                // A new store in each round reads the file as the other process last left it.
                PWDefaultsFile store(kDomain, folder);
                store.setInteger(r, own);
                store.setString(std::string(2000, own[0]),
                                own + "-padding");  // a file of several blocks
                store.setInteger(i, "Seconds");
                // synchronize() stands first so that it still runs after an earlier failure; with
                // ok in front, the && would skip it.
                ok = store.synchronize() && ok;
            }
            // Ends the child at once, without running this scope's destructors or the test
            // program's exit work, which belong to the parent.
            _exit(ok ? 0 : 1);
        }
    }
    int reads = 0, broken = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool done[2] = {false, false};
    int status[2] = {0, 0};
    while (!done[0] || !done[1]) {
        if (std::chrono::steady_clock::now() > deadline) {
            // FAIL returns from the test, so children still running are killed and reaped first.
            for (int i = 0; i < 2; i++)
                if (!done[i]) kill(children[i], SIGKILL), waitpid(children[i], nullptr, 0);
            FAIL() << "the storing processes did not finish";
        }
        std::string bytes;
        // A read that fails, as before the first store has made the file, is not counted. One that
        // succeeds must parse, which a file rewritten in place could fail halfway through.
        if (PWAtomicFile::read(folder + "/" + kDomain + ".plist", &bytes)) {
            reads++;
            if (!PWPropertyList::fromXML(bytes)) broken++;
        }
        // WNOHANG returns 0 while a child runs, so the loop goes on reading. A reaped child is
        // marked done and not waited for again.
        for (int i = 0; i < 2; i++)
            if (!done[i] && waitpid(children[i], &status[i], WNOHANG) == children[i])
                done[i] = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The exit code means something only after a normal exit, so WIFEXITED is tested first.
    for (int s : status) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
    EXPECT_EQ(broken, 0) << "of " << reads << " reads";
    PWDefaultsFile store(kDomain, folder);
    // Had a process stored from a stale copy, it could have put back an older count for the other
    // or dropped its key; both must stand at 60.
    EXPECT_EQ(store.integerForKey("A"), kRounds);
    EXPECT_EQ(store.integerForKey("B"), kRounds);
    EXPECT_EQ(store.stringForKey("A-padding"), std::string(2000, 'A'));
}

}  // namespace
