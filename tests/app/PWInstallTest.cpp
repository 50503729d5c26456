// Installation: `cmake --install` of this build tree into a fresh prefix
// puts every file where XScreenSaver, MATE, man and the desktop look for it,
// the installed program (run as the hack) finds its resources there, and the
// Debian package holds the same files under /usr with its dependencies read
// from the libraries the program links, and passes lintian.
//
// Building the package takes some seconds (stripping, dpkg-shlibdeps); it is
// part of every run all the same, since a broken package is only seen here.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

// Every file the installation is made of, relative to the prefix.
const char *const kInstalled[] = {
    "bin/perlwing-photos",
    "libexec/xscreensaver/perlwing-photos",
    "share/xscreensaver/config/perlwing-photos.xml",
    "share/perlwing-photos/cacert.pem",
    "share/perlwing-photos/demo/planet.json",
    "share/perlwing-photos/demo/photos/kingfisher.jpg",
    "share/man/man6/perlwing-photos.6.gz",
    "share/man/man1/ostrel-connect.1.gz",
    "share/man/man1/ostrel-fetch.1.gz",
    "share/man/man1/ostrel-json.1.gz",
    "share/applications/perlwing-photos.desktop",
    "share/applications/screensavers/perlwing-photos.desktop",
    "share/doc/perlwing-photos/copyright",
    "share/doc/perlwing-photos/changelog.gz",
};

// The lintian tags of the informational kind that the package may carry,
// each looked at and judged harmless, as the tag and the start of what it
// says. Errors and warnings are never accepted.
const std::vector<std::string> kAcceptedInfo = {
    // Not a word of ours: the optimiser stores the texts ": not a file
    // name" and ": not a regular file" overlapping, and lintian reads the
    // bytes in between as the word "nam".
    "spelling-error-in-binary nam name ",
};
// Builds without the hardening flags (the sanitizers') carry these too.
const std::vector<std::string> kUnhardenedInfo = {"hardening-no-bindnow ",
                                                  "hardening-no-fortify-functions "};

bool startsWithOneOf(const std::string &text, const std::vector<std::string> &starts) {
    for (const std::string &start : starts)
        if (text.starts_with(start)) return true;
    return false;
}

// The value of key in a desktop entry's text ("" when it has none).
std::string desktopValue(const std::string &entry, const std::string &key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return "";
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(PWInstallTest, InstallsEveryFileAndPackagesTheSameUnderUsr) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string prefix = dir.file("prefix");
    ToolRun install = runTool(PW_CMAKE_COMMAND, {"--install", PW_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    for (const char *file : kInstalled) {
        fs::path path = fs::path(prefix) / file;
        EXPECT_TRUE(fs::is_regular_file(path)) << file;  // follows the hack's link
    }
    // The hack is a relative link to the program, so the program finds its
    // resources beside its real place.
    fs::path hack = fs::path(prefix) / "libexec/xscreensaver/perlwing-photos";
    ASSERT_TRUE(fs::is_symlink(hack));
    EXPECT_EQ(fs::read_symlink(hack), "../../bin/perlwing-photos");
    EXPECT_TRUE(fs::equivalent(hack, fs::path(prefix) / "bin/perlwing-photos"));

    // The certificates the client trusts are the system's, kept current by
    // its package, not a copy frozen at build time.
    fs::path anchors = fs::path(prefix) / "share/perlwing-photos/cacert.pem";
    if (*PW_CA_BUNDLE_LINK) {
        ASSERT_TRUE(fs::is_symlink(anchors));
        EXPECT_EQ(fs::read_symlink(anchors), PW_CA_BUNDLE_LINK);
    }

    // MATE and Xfce run the hack by its full path; the entry is valid.
    fs::path saver = fs::path(prefix) / "share/applications/screensavers/perlwing-photos.desktop";
    std::string entry = readFile(saver);
    EXPECT_EQ(desktopValue(entry, "Exec"), hack.string() + " --root");
    EXPECT_EQ(desktopValue(entry, "TryExec"), hack.string());
    EXPECT_EQ(desktopValue(entry, "Categories"), "Screensaver;");
    for (const fs::path &desktop :
         {saver, fs::path(prefix) / "share/applications/perlwing-photos.desktop"}) {
        ToolRun valid = runTool("/usr/bin/desktop-file-validate", {desktop.string()});
        EXPECT_EQ(valid.status, 0) << desktop << "\n" << valid.out << valid.err;
    }

    ToolRun version = runTool(hack.string(), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_TRUE(version.out.starts_with("Perlwing Photos ")) << version.out;

    // The demo starts its site from the installed demo folder before it
    // opens the display: run through the hack's link, it gets as far as the
    // display; a lone copy of the program finds no demo folder.
    std::optional<ScopedEnv> display(std::in_place, "DISPLAY", ":4099");
    ToolRun demo = runTool(hack.string(), {"--demo"});
    fs::create_directories(dir.file("lone/bin"));
    fs::copy_file(fs::path(prefix) / "bin/perlwing-photos", dir.file("lone/bin/perlwing-photos"));
    ToolRun lone = runTool(dir.file("lone/bin/perlwing-photos"), {"--demo"});
    display.reset();
    EXPECT_EQ(demo.err, "perlwing-photos: cannot open the X display :4099\n");
    EXPECT_EQ(lone.err,
              "perlwing-photos: the demo site is not installed (share/perlwing-photos/demo)\n");

    // The package: the same files under /usr, and dependencies from dpkg-shlibdeps.
    const std::string out = dir.file("package");
    ToolRun pack = runTool(
        PW_CPACK_COMMAND, {"-G", "DEB", "--config", PW_BINARY_DIR "/CPackConfig.cmake", "-B", out});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    for (const auto &entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << pack.out;

    ToolRun contents = runTool("/usr/bin/dpkg-deb", {"--contents", deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::set<std::string> listed;
    std::istringstream lines(contents.out);
    for (std::string line; std::getline(lines, line);) {
        // "-rw-r--r-- root/root 951 2026-01-01 12:00 ./usr/share/... [-> target]"
        size_t at = line.find(" ./");
        if (at == std::string::npos) continue;
        listed.insert(line.substr(at + 3, line.find(" -> ") - (at + 3)));
    }
    for (const char *file : kInstalled)
        EXPECT_TRUE(listed.count(std::string("usr/") + file)) << file << " is not in\n"
                                                              << contents.out;
    EXPECT_NE(
        contents.out.find("usr/libexec/xscreensaver/perlwing-photos -> ../../bin/perlwing-photos"),
        std::string::npos);
    if (*PW_CA_BUNDLE_LINK) {
        EXPECT_NE(contents.out.find(std::string("usr/share/perlwing-photos/cacert.pem -> ") +
                                    PW_CA_BUNDLE_LINK),
                  std::string::npos);
    }

    ToolRun depends = runTool("/usr/bin/dpkg-deb", {"--field", deb, "Depends"});
    EXPECT_EQ(depends.status, 0) << depends.err;
    for (const char *library : {"libc6", "libvips42", "libx11-6", "libgl1", "ca-certificates"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;

    // The long description: every line after the synopsis indented by one
    // space, as dpkg shows it.
    ToolRun description = runTool("/usr/bin/dpkg-deb", {"--field", deb, "Description"});
    std::istringstream described(description.out);
    std::string line;
    std::getline(described, line);
    EXPECT_EQ(line, "screen saver showing one photographer's bird photographs");
    while (std::getline(described, line))
        EXPECT_TRUE(line.size() > 1 && line[0] == ' ' && line[1] != ' ') << "'" << line << "'";

    // lintian: no error or warning; informational tags only where accepted.
    ToolRun lintian = runTool("/usr/bin/lintian", {"--display-info", "--no-cfg", deb});
    std::istringstream tags(lintian.out);
    for (std::string tag; std::getline(tags, tag);) {
        // "I: perlwing-photos: hardening-no-bindnow [usr/bin/ostrel-json]"
        if (tag.size() < 3 || tag[1] != ':' || std::string("EWI").find(tag[0]) == std::string::npos)
            continue;
        std::string said = tag.substr(tag.find(": ", 3) + 2);  // "tag [what it says]"
        bool accepted = tag[0] == 'I' && (startsWithOneOf(said, kAcceptedInfo) ||
                                          (!PW_HARDENED && startsWithOneOf(said, kUnhardenedInfo)));
        EXPECT_TRUE(accepted) << tag;
    }
    EXPECT_NE(lintian.status, -1) << lintian.err;
}
