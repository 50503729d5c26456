// Making a slide from a cached file: the slide's size for the view and the
// texture limit, upright pixels in the slide's layout, the subject, and the
// files that cannot be made into a slide. The photos are written at test
// time.
#include "PWSlideMaker.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "PWImageWriter.h"
#include "TempDir.h"

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> bgra;
    Picture(int w, int h, uint32_t argb) : width(w), height(h), bgra(size_t(w) * h * 4) {
        fill(0, 0, w, h, argb);
    }
    void fill(int x0, int y0, int w, int h, uint32_t argb) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) memcpy(&bgra[(size_t(y) * width + x) * 4], &argb, 4);
    }
};

std::unique_ptr<TempDir> gTemp;  // the suite's files, made in SetUpTestSuite

std::string write(const std::string &name, const Picture &p, int orientation = 0) {
    std::string path = gTemp->file(name), error;
    PWImageWriteOptions options;
    options.orientation = orientation;
    EXPECT_TRUE(PWWriteImage(path, p.bgra.data(), p.width, p.height, p.width * 4, options, &error))
        << error;
    return path;
}

const uint8_t *pixel(const PWSlide &s, int x, int y) {
    return s.pixels.data() + size_t(y) * s.rowBytes + size_t(x) * 4;
}

class PWSlideMakerTest : public ::testing::Test {
protected:
    // The 24-megapixel photos are written once for the whole suite.
    static void SetUpTestSuite() {
        gTemp = std::make_unique<TempDir>();
        ASSERT_FALSE(gTemp->path().empty());
        // Grey with a red block at the stored top left and a green one at
        // the stored bottom left: turned by orientation 6, red is top right
        // and green top left.
        Picture big(6000, 4000, 0xff808080);
        big.fill(0, 0, 600, 600, 0xffff0000);
        big.fill(0, 3400, 600, 600, 0xff00ff00);
        sBig = write("big.jpg", big);
        sBigTurned = write("big6.jpg", big, 6);
    }
    static void TearDownTestSuite() { gTemp.reset(); }

    static std::string sBig, sBigTurned;
};

std::string PWSlideMakerTest::sBig, PWSlideMakerTest::sBigTurned;

}  // namespace

TEST(PWSlideSizeTest, CoversTheViewWithRoomToMoveWithinTheLimit) {
    static const struct {
        int dw, dh, vw, vh, limit, width, height;
    } kCases[] = {
        {6000, 4000, 1920, 1200, 8192, 2150, 1434}, {6000, 4000, 1920, 1200, 2048, 2048, 1365},
        {4000, 6000, 1920, 1200, 8192, 2150, 3226},  // orientation 6: sides swapped
        {4000, 6000, 1920, 1200, 2048, 1364, 2048}, {3000, 2000, 1024, 768, 8192, 1290, 860},
        {1000, 800, 1920, 1200, 8192, 1000, 800},  // never enlarged
        {1, 800, 1920, 1200, 8192, 1, 800},        // too narrow: the caller refuses it
        {6000, 4000, 16, 16, 256, 27, 18},          {2000, 2000, 3000, 3000, 256, 256, 256},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh) + " for " +
                     std::to_string(c.vw) + "x" + std::to_string(c.vh) + " limit " +
                     std::to_string(c.limit));
        PWSlideSize size = PWSlideSizeFor(c.dw, c.dh, c.vw, c.vh, c.limit);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST_F(PWSlideMakerTest, MakesThe24MegapixelPhotoForA1920x1200View) {
    static const struct {
        int limit, width, height, rowBytes;
    } kCases[] = {{8192, 2150, 1434, 8608}, {2048, 2048, 1365, 8192}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.limit);
        std::string error;
        auto slide = PWSlideFromFile(sBig, 1920, 1200, c.limit, &error);
        ASSERT_TRUE(slide) << error;
        EXPECT_EQ(slide->width, c.width);
        EXPECT_EQ(slide->height, c.height);
        EXPECT_EQ(slide->rowBytes, c.rowBytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slide->pixels.data()) % sysconf(_SC_PAGESIZE), 0u);
        EXPECT_GE(slide->pixels.size(), size_t(c.rowBytes) * c.height);
        // Rows top first: red at the top left, green at the bottom left.
        EXPECT_GT(pixel(*slide, 20, 20)[2], 200);
        EXPECT_LT(pixel(*slide, 20, 20)[1], 60);
        EXPECT_GT(pixel(*slide, 20, c.height - 20)[1], 200);
        EXPECT_TRUE(slide->articleID.empty() && slide->title.empty() && slide->subtitle.empty());
        EXPECT_EQ(slide->texture, 0u);
    }
}

TEST_F(PWSlideMakerTest, TurnsOrientation6Upright) {
    std::string error;
    auto slide = PWSlideFromFile(sBigTurned, 1920, 1200, 8192, &error);
    ASSERT_TRUE(slide) << error;
    EXPECT_EQ(slide->width, 2150);
    EXPECT_EQ(slide->height, 3226);
    EXPECT_EQ(slide->rowBytes, 8608);
    const uint8_t *topLeft = pixel(*slide, 20, 20), *topRight = pixel(*slide, 2129, 20);
    EXPECT_GT(topLeft[1], 200);  // green: the stored bottom left
    EXPECT_LT(topLeft[2], 60);
    EXPECT_GT(topRight[2], 200);  // red: the stored top left
    EXPECT_LT(topRight[1], 60);
}

TEST_F(PWSlideMakerTest, SizesSmallerPhotosAndNeverEnlarges) {
    static const struct {
        const char *name;
        int w, h, vw, vh, width, height, rowBytes;
    } kCases[] = {
        {"a.jpg", 3000, 2000, 1024, 768, 1290, 860, 5184},
        {"b.png", 3000, 2000, 1024, 768, 1290, 860, 5184},
        {"c.jpg", 1000, 800, 1920, 1200, 1000, 800, 4000},
        {"d.png", 1000, 800, 1920, 1200, 1000, 800, 4000},
        {"e.jpg", 2, 2, 1920, 1200, 2, 2, 32},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = write(c.name, Picture(c.w, c.h, 0xff3366cc)), error;
        auto slide = PWSlideFromFile(path, c.vw, c.vh, 8192, &error);
        ASSERT_TRUE(slide) << error;
        EXPECT_EQ(slide->width, c.width);
        EXPECT_EQ(slide->height, c.height);
        EXPECT_EQ(slide->rowBytes, c.rowBytes);
        // A flat picture: the focus stays in the middle; every fourth byte is 255.
        EXPECT_EQ(slide->focusX, 0.5f);
        EXPECT_EQ(slide->focusY, 0.5f);
        int opaque = 0;
        for (size_t i = 3; i < size_t(slide->rowBytes) * slide->height; i += 4)
            opaque += slide->pixels.data()[i] == 255;
        EXPECT_EQ(opaque, slide->rowBytes / 4 * slide->height);
    }
}

TEST_F(PWSlideMakerTest, RefusesWhatCannotBeASlide) {
    std::string notImage = gTemp->file("page.jpg");
    FILE *f = fopen(notImage.c_str(), "w");
    fputs("<!DOCTYPE html><title>Not Found</title>\n", f);
    fclose(f);
    std::string truncated = write("cut.jpg", Picture(600, 400, 0xff102030));
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) * 2 / 3);
    const struct {
        std::string path;
        const char *error;
    } cases[] = {
        {write("narrow.png", Picture(1, 800, 0xffffffff)),
         "the image is too small: 1x800 makes a slide of 1x800"},
        {notImage, "the file is not an image of a known format"},
        {gTemp->file("missing.jpg"), "cannot open the file: No such file or directory"},
        {truncated, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(PWSlideFromFile(c.path, 1920, 1200, 8192, &error));
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_FALSE(error.empty());
    }
}

// A black photo with one small detailed patch near its top left corner: the
// centre weight lowers that corner but does not rule it out.
TEST_F(PWSlideMakerTest, FindsADetailedPatchNearTheCorner) {
    Picture p(1200, 800, 0xff000000);
    for (int y = 80; y < 160; y++)
        for (int x = 120; x < 240; x++)
            if (((x / 6) + (y / 6)) & 1) p.fill(x, y, 1, 1, 0xffe0e0e0);
    for (const char *name : {"patch.jpg", "patch.png"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto slide = PWSlideFromFile(write(name, p), 1024, 768, 8192, &error);
        ASSERT_TRUE(slide) << error;
        EXPECT_GE(slide->focusX, 0.0625f);
        EXPECT_LE(slide->focusX, 0.25f);  // the patch spans 0.1 to 0.2 of the width
        EXPECT_GE(slide->focusY, 0.0625f);
        EXPECT_LE(slide->focusY, 0.25f);  // and 0.1 to 0.2 of the height
    }
}
