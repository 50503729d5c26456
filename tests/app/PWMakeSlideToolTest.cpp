// perlwing-photos as a user runs it: --make-slide, --help, --version, wrong
// options. The program is the one built
// beside this test.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/HostileImages.h"
#include "PWImageDecoder.h"
#include "PWImageWriter.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

// Runs the built program as a child process and checks its exit status, output and written files,
// much as a shell user would see them. The fixture gives each test a temporary folder and can
// write a synthetic photo there, whose one detailed patch gives the focus a known place. The tests
// compare the printed slide line with sizes worked out by hand and decode the written PNGs to look
// at their pixels. Others feed files that must be refused and read the peak memory of the finished
// children.
class PWMakeSlideToolTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test writes files without a
    // folder.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    static ToolRun run(const std::vector<std::string> &args) {
        return runTool(PW_BINARY_DIR "/bin/perlwing-photos", args);
    }

    // A 1200 x 800 photo: grey, with a detailed patch toward the top left.
    std::string photo(const std::string &name) {
        int w = 1200, h = 800;
        // The fill covers all four bytes of a pixel; the patch below rewrites only the first three
        // and leaves the fourth at 0x60.
        std::vector<uint8_t> bgra(size_t(w) * h * 4, 0x60);
        for (int y = 100; y < 220; y++)
            for (int x = 150; x < 300; x++) {
                // Squares of 3 x 3 pixels alternate between 230 and 20. At x 150, y 100 the sum is
                // 50 + 33 = 83, odd, so the patch starts light.
                uint8_t v = ((x / 3 + y / 3) & 1) ? 230 : 20;
                memset(&bgra[(size_t(y) * w + x) * 4], v, 3);
            }
        std::string path = dir_.file(name), error;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and this method returns a string.
        EXPECT_TRUE(PWWriteImage(path, bgra.data(), w, h, w * 4, {}, &error)) << error;
        return path;
    }

    // GoogleTest builds a new fixture for each test, so two tests can both write bird.jpg.
    TempDir dir_;
};

// The saver's peak resident size must stay under this with any photo.
constexpr double kPeakLimitMB = 600;

// The largest peak resident size among the children this process has
// waited for, in MB (CTest runs each test in a process of its own).
double childrenPeakMB() {
    // RUSAGE_CHILDREN covers only children that have ended and been waited for, so call this after
    // run() has returned. The peak is that of the largest child, not a sum, and it never goes down
    // again within the process.
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Linux gives ru_maxrss in kilobytes: 614400 becomes 600 MB.
    return double(usage.ru_maxrss) / 1024;
}

}  // namespace

TEST_F(PWMakeSlideToolTest, PrintsTheSlideLine) {
    std::string path = photo("bird.jpg");
    ToolRun r = run({"--make-slide", path, "--size", "1024x768"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    // regex_match must cover the whole output, so an extra line fails the test. The matches point
    // into r.out, which has to outlive m.
    ASSERT_TRUE(std::regex_match(
        r.out, m,
        std::regex(R"((\d+)x(\d+) rowBytes (\d+) focus (0\.\d{4}) (0\.\d{4}) ms (\d+\.\d)\n)")))
        << r.out;
    EXPECT_EQ(m[1], "1200");  // 1.12 x 1024/1200 is more than 1: not enlarged
    EXPECT_EQ(m[2], "800");
    EXPECT_EQ(m[3], "4800");
    double fx = std::stod(m[4]), fy = std::stod(m[5]);
    // The patch spans x 150 to 300 of 1200, or 0.125 to 0.25, and y 100 to 220 of 800, or 0.125 to
    // 0.275. The bounds leave a little room around that and still exclude the picture's middle.
    EXPECT_GT(fx, 0.1);
    EXPECT_LT(fx, 0.3);
    EXPECT_GT(fy, 0.1);
    EXPECT_LT(fy, 0.3);

    ToolRun limited = run({"--make-slide", path, "--size", "1920x1200", "--max-texture", "600"});
    EXPECT_EQ(limited.status, 0) << limited.err;
    // The limit applies to the longer side: 1200 is halved to 600, 800 follows to 400, and a row
    // takes 600 x 4 = 2400 bytes. The time varies between runs, so the text is cut before it.
    EXPECT_EQ(limited.out.substr(0, limited.out.find(" focus")), "600x400 rowBytes 2400");
}

TEST_F(PWMakeSlideToolTest, WritesTheSlideAsAPNGWithAMark) {
    std::string path = photo("bird.jpg"), plain = dir_.file("plain.png"),
                marked = dir_.file("marked.png");
    ASSERT_EQ(run({"--make-slide", path, "--size", "640x400", "-o", plain}).status, 0);
    ToolRun r = run({"--make-slide", path, "--size", "640x400", "-o", marked, "--mark"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.out, m, std::regex(R"(^(\d+)x(\d+) rowBytes \d+ focus (\S+) (\S+))")));
    // The size comes from the marked run but is also expected of the plain file, so --mark must
    // not change the slide's size.
    int w = std::stoi(m[1]), h = std::stoi(m[2]);
    int fx = int(std::stod(m[3]) * w), fy = int(std::stod(m[4]) * h);

    std::string error;
    for (const std::string &png : {plain, marked}) {
        auto decoder = PWImageDecoder::open(png, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->header().width, w);  // the slide's pixels, no row padding
        EXPECT_EQ(decoder->header().height, h);
    }
    // The cross is red at the focus; without --mark the photo is there.
    auto centre = [&](const std::string &png) {
        auto decoder = PWImageDecoder::open(png, &error);
        // Rows are rounded up to a multiple of 32 bytes: a width of 2150 needs 8600 and gets 8608.
        // The pixel offset below must use this same stride.
        int rowBytes = (w * 4 + 31) & ~31;
        std::vector<uint8_t> pixels(size_t(rowBytes) * h);
        EXPECT_TRUE(decoder->decode(PWPixelTarget{pixels.data(), w, h, rowBytes}, &error)) << error;
        const uint8_t *p = &pixels[size_t(fy) * rowBytes + size_t(fx) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Pixels are in blue, green, red order, so this is pure red. PNG is lossless, which allows an
    // exact comparison.
    EXPECT_EQ(centre(marked), (std::vector<int>{0, 0, 255}));
    EXPECT_NE(centre(plain), (std::vector<int>{0, 0, 255}));
}

TEST_F(PWMakeSlideToolTest, SaysWhyAFileIsNotASlideAndKeepsIt) {
    std::string page = dir_.file("photo.jpg");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(page) << "<html>Service Unavailable</html>\n";
    ToolRun r = run({"--make-slide", page, "--size", "1920x1200"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "perlwing-photos: " + page +
                  " cannot be made into a slide: the file is not an image of a known format\n");
    EXPECT_TRUE(std::filesystem::exists(page));
}

// Photos of a few megabytes whose decode would take gigabytes (a
// progressive JPEG keeps every coefficient of the picture; an animated
// WebP draws each frame on its whole canvas) are refused from their
// headers, before any of it is held.
TEST_F(PWMakeSlideToolTest, RefusesPhotosTooLargeToDecodeWithinBoundedMemory) {
    // The sizes in the messages are rounded up. The WebP figure matches 8 bytes a pixel: 16383 x
    // 16383 x 8 is 2047.75 MB, shown as 2048. The JPEG ones match 3: 20000 x 20000 x 3 is 1144.4
    // MB, shown as 1145.
    static const struct {
        const char *name;
        int side;
        const char *says;
    } kCases[] = {
        {"canvas.webp", 16383, "16383x16383 as an animated WebP needs 2048 MB"},
        {"progressive.jpg", 20000, "20000x20000 as a progressive JPEG needs 1145 MB"},
        {"flat.jpg", 40000, "40000x40000 as a progressive JPEG needs 4578 MB"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file(c.name);
        ASSERT_TRUE(std::string(c.name).ends_with(".webp")
                        ? hostile::writeAnimatedWebP(path, c.side, c.side, 60, dir_.file("f.webp"))
                        : hostile::writeFlatJPEG(path, c.side, c.side, 3, true));
        ToolRun r = run({"--make-slide", path, "--size", "1920x1200"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "perlwing-photos: " + path +
                             " cannot be made into a slide: the image is too large to decode: " +
                             c.says + ", more than the 256 MB allowed\n");
        // The peak carries over from case to case, so one case above the limit makes the later
        // ones fail too.
        EXPECT_LT(childrenPeakMB(), kPeakLimitMB);
    }
}

// A baseline JPEG streams through the scaled decode however large it is.
TEST_F(PWMakeSlideToolTest, MakesASlideOfAHugeBaselinePhotoWithinBoundedMemory) {
    std::string path = dir_.file("baseline.jpg");
    ASSERT_TRUE(hostile::writeFlatJPEG(path, 40000, 40000, 3, false));
    ToolRun r = run({"--make-slide", path, "--size", "1920x1200"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The width decides the scale: 1.12 x 1920 / 40000 x 40000 = 2150.4, cut to 2150. The flat
    // picture has no detail to favour, and its focus is the middle.
    EXPECT_EQ(r.out.substr(0, r.out.find(" ms")), "2150x2150 rowBytes 8608 focus 0.5000 0.5000");
    EXPECT_LT(childrenPeakMB(), kPeakLimitMB);
}

// Wrong usage ends with status 2, while a file that cannot be made into a slide ends with 1. No
// x.jpg is created, as these mistakes must be reported before the file matters.
TEST_F(PWMakeSlideToolTest, RefusesWrongOptions) {
    static const struct {
        std::vector<std::string> args;
        const char *message;
    } kCases[] = {
        {{"--make-slide", "x.jpg"}, "--make-slide needs --size WIDTHxHEIGHT"},
        {{"--make-slide", "x.jpg", "--size", "1920"},
         "--size needs WIDTHxHEIGHT in pixels, for example 1920x1200"},
        {{"--make-slide", "x.jpg", "--size", "0x10"},
         "--size needs WIDTHxHEIGHT in pixels, for example 1920x1200"},
        {{"--make-slide", "x.jpg", "--size", "10x10", "--max-texture", "-5"},
         "--max-texture needs a number of pixels"},
        {{"--make-slide"}, "--make-slide needs a file"},
        {{"--mark"}, "--size, -o and --mark go with --make-slide"},
        {{"--seed", "7"}, "--at and --seed go with --snapshot"},
        {{"--configure", "--feed", "https://birds.example/planet.json"},
         "--feed goes with the saver and --snapshot"},
        {{"--store-feed"}, "--store-feed needs a URL (empty for the built-in feed)"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--renderer"}, "--renderer needs auto, gl or cpu"},
        {{"--renderer", "vulkan"}, "--renderer needs auto, gl or cpu, not vulkan"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.message);
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("perlwing-photos: ") + c.message +
                             "\nTry 'perlwing-photos --help'.\n");
    }
}

TEST_F(PWMakeSlideToolTest, HelpAndVersion) {
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--make-slide FILE --size WxH"), std::string::npos);
    ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("Perlwing Photos \\d+\\.\\d+\\.\\d+\n")))
        << version.out;
}
