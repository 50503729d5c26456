// Atomic whole-file writes: the new bytes replace the old at once, nothing is
// left behind, and a failed write leaves the destination as it was.
#include "PWAtomicFile.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// Every entry of the folder, so a stray temporary file shows up.
std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PWAtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir.file("recent.plist"), error;

    ASSERT_TRUE(PWAtomicFile::write(path, "first", &error)) << error;
    EXPECT_EQ(dir.read("recent.plist"), "first");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A replaced file keeps its permission bits.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string big(3 << 20, 'x');  // more than one write() call's worth
    ASSERT_TRUE(PWAtomicFile::write(path, big, &error)) << error;
    EXPECT_EQ(dir.read("recent.plist"), big);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_TRUE(PWAtomicFile::write(path, "", &error)) << error;
    std::string bytes = "not empty";
    ASSERT_TRUE(PWAtomicFile::read(path, &bytes, &error)) << error;
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"recent.plist"});
}

TEST(PWAtomicFile, FailureLeavesTheDestinationAndNamesThePath) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("plain", "old");
    dir.write("folder/inside", "kept");
    static const struct {
        const char *name;  // relative to the folder
        const char *why;   // expected in the error text
    } kCases[] = {
        {"missing/file", "No such file or directory"},
        {"plain/file", "Not a directory"},
        {"folder", "Is a directory"},  // rename cannot put a file over a folder
        {"folder/", "not a file name"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PWAtomicFile::write(dir.file(c.name), "new", &error));
        EXPECT_NE(error.find(dir.file(c.name)), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    EXPECT_EQ(dir.read("plain"), "old");
    EXPECT_EQ(dir.read("folder/inside"), "kept");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(entries(dir.file("folder")), std::vector<std::string>{"inside"});

    std::string bytes, error;
    EXPECT_FALSE(PWAtomicFile::read(dir.file("absent"), &bytes, &error));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(error.find("absent"), std::string::npos) << error;
}

// A writer that takes a file name (an image writer) writes under the
// temporary name, which ends in the suffix given (not the destination's);
// only a whole, successful write replaces the destination.
TEST(PWAtomicFile, WriteWithHandsTheWriterATemporaryName) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir.file("shot"), error;
    dir.write("shot", "old");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string given;
    auto writeByName = [&](const std::string &bytes, bool succeed, const char *why) {
        return [&given, bytes, succeed, why](const std::string &temporary, std::string *e) {
            given = temporary;
            std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
            if (!succeed) *e = why;
            return succeed;
        };
    };

    // The writer fails half way: its text, the old file, nothing left over.
    EXPECT_FALSE(
        PWAtomicFile::writeWith(path, ".png", writeByName("half", false, "no pixels"), &error));
    EXPECT_EQ(error, "no pixels");
    EXPECT_EQ(dir.read("shot"), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shot"});

    // The writer takes its file away: the system's reason, naming the path.
    auto vanish = [](const std::string &temporary, std::string *) {
        return unlink(temporary.c_str()) == 0;
    };
    EXPECT_FALSE(PWAtomicFile::writeWith(path, ".png", vanish, &error));
    EXPECT_NE(error.find("cannot write " + path + ": No such file or directory"), std::string::npos)
        << error;
    EXPECT_EQ(dir.read("shot"), "old");

    ASSERT_TRUE(PWAtomicFile::writeWith(path, ".png", writeByName("new picture", true, ""), &error))
        << error;
    EXPECT_EQ(dir.read("shot"), "new picture");
    EXPECT_EQ(given.rfind(dir.file(".shot."), 0), 0u) << given;
    EXPECT_TRUE(given.ends_with(".png")) << given;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a replaced file keeps its permission bits";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shot"});
}

// Readers racing two writers only ever see one writer's whole file.
TEST(PWAtomicFile, ReadersNeverSeeAPartialFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string a(256 << 10, 'a'), b(300 << 10, 'b');
    std::string path = dir.file("shared");
    ASSERT_TRUE(PWAtomicFile::write(path, a));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto writer = [&](const std::string &bytes) {
        for (int i = 0; i < 40; i++)
            if (!PWAtomicFile::write(path, bytes)) failures++;
    };
    std::thread w1(writer, a), w2(writer, b);
    int reads = 0, torn = 0;
    std::thread reader([&] {
        while (!done) {
            std::string bytes;
            if (!PWAtomicFile::read(path, &bytes)) continue;
            reads++;
            if (bytes != a && bytes != b) torn++;
        }
    });
    w1.join();
    w2.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shared"});
}

}  // namespace

// What stands at a path may be anything; only a regular file within the
// limit is read, and nothing blocks or reads without end.
TEST(PWAtomicFile, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("ten", "0123456789");
    dir.write("eleven", "0123456789a");
    dir.write("folder/x", "");
    ASSERT_EQ(symlink(dir.file("ten").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    static const struct {
        const char *name;
        bool read;
        const char *error;  // the end of *error when refused
    } kCases[] = {
        {"ten", true, ""},
        {"link", true, ""},  // a link to a regular file
        {"eleven", false, ": larger than 10 bytes"},
        {"zero", false, ": not a regular file"},
        {"pipe", false, ": not a regular file"},  // without a writer: would block
        {"folder", false, ": not a regular file"},
        {"missing", false, ": No such file or directory"},
    };
    for (auto &c : kCases) {
        std::string bytes = "untouched", error;
        bool ok = PWAtomicFile::read(dir.file(c.name), &bytes, &error, 10);
        EXPECT_EQ(ok, c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(bytes, "0123456789") << c.name;
        } else {
            EXPECT_EQ(bytes, "untouched") << c.name;
            EXPECT_EQ(error, "cannot read " + dir.file(c.name) + c.error) << c.name;
        }
    }
    // With the usual limit too, a device is refused rather than read.
    std::string bytes, error;
    EXPECT_FALSE(PWAtomicFile::read("/dev/zero", &bytes, &error));
}
