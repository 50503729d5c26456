// The image decoder's memory budget: a picture whose decode would hold more
// than kPWDecodeBudgetBytes at once is refused from its header, in words
// that give its size, how it is stored and what it would need; pictures
// that stream are opened and decoded at any size. The files are small on
// the wire and written at test time (HostileImages.h).
#include "PWImageDecoder.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostileImages.h"
#include "TempDir.h"

namespace {

class PWImageDecoderMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    TempDir dir_;
};

}  // namespace

TEST_F(PWImageDecoderMemoryTest, RefusesPicturesWhoseDecodeWouldHoldTooMuch) {
    static const struct {
        const char *name;
        std::function<bool(const std::string &, const std::string &)> write;
        const char *error;
    } kCases[] = {
        // 2500 x 2500 blocks of 128 bytes of coefficients.
        {"grey.jpg",
         [](const std::string &path, const std::string &) {
             return hostile::writeFlatJPEG(path, 20000, 20000, 1, true);
         },
         "the image is too large to decode: 20000x20000 as a progressive JPEG needs 763 MB, more "
         "than the 256 MB allowed"},
        // 4:2:0: 1500 x 1500 blocks of luma and 750 x 750 of each chroma.
        {"colour.jpg",
         [](const std::string &path, const std::string &) {
             return hostile::writeFlatJPEG(path, 12000, 12000, 3, true);
         },
         "the image is too large to decode: 12000x12000 as a progressive JPEG needs 412 MB, more "
         "than the 256 MB allowed"},
        {"animated.webp",
         [](const std::string &path, const std::string &scratch) {
             return hostile::writeAnimatedWebP(path, 16383, 16383, 60, scratch);
         },
         "the image is too large to decode: 16383x16383 as an animated WebP needs 2048 MB, more "
         "than the 256 MB allowed"},
        {"screen.gif",
         [](const std::string &path, const std::string &) {
             return hostile::writeClaimingGIF(path, 20000, 20000);
         },
         "the image is too large to decode: 20000x20000 as a GIF needs 1526 MB, more than the 256 "
         "MB allowed"},
        {"adam7.png",
         [](const std::string &path, const std::string &) {
             return hostile::writeClaimingPNG(path, 12000, 12000, true);
         },
         "the image is too large to decode: 12000x12000 as an interlaced PNG needs 412 MB, more "
         "than the 256 MB allowed"},
        // One strip of the whole picture, and a buffer for its bytes besides.
        {"strip.tif",
         [](const std::string &path, const std::string &) {
             return hostile::writeClaimingTIFF(path, 12000, 12000, 12000);
         },
         "the image is too large to decode: 12000x12000 as a TIFF needs 824 MB, more than the 256 "
         "MB allowed"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file(c.name);
        ASSERT_TRUE(c.write(path, dir_.file("frame.webp")));
        std::string error;
        EXPECT_FALSE(PWImageDecoder::open(path, &error));
        EXPECT_EQ(error, c.error);
        // The same from memory, as a download that could not be stored.
        std::string bytes = hostile::readFile(path);
        error.clear();
        EXPECT_FALSE(PWImageDecoder::openBytes(
            {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, &error));
        EXPECT_EQ(error, c.error);
    }
}

// What streams is shown at any size: a baseline JPEG is decoded at an
// eighth of its size, a strip of rows at a time, and a plain PNG row by
// row; progressive files, animations and GIFs within the budget decode.
TEST_F(PWImageDecoderMemoryTest, OpensAndDecodesWhatFitsTheBudget) {
    static const struct {
        const char *name;
        std::function<bool(const std::string &, const std::string &)> write;
        int width, height;
        bool decodes;  // false: the data is cut short, only the header is whole
    } kCases[] = {
        {"baseline-grey.jpg",
         [](const std::string &path, const std::string &) {
             return hostile::writeFlatJPEG(path, 30000, 20000, 1, false);
         },
         30000, 20000, true},
        // 3 bytes a pixel at 4:2:0: 256 MB holds 89 megapixels.
        {"progressive.jpg",
         [](const std::string &path, const std::string &) {
             return hostile::writeFlatJPEG(path, 9000, 9000, 3, true);
         },
         9000, 9000, true},
        {"animated.webp",
         [](const std::string &path, const std::string &scratch) {
             return hostile::writeAnimatedWebP(path, 1000, 800, 5, scratch);
         },
         1000, 800, true},
        {"screen.gif",
         [](const std::string &path, const std::string &) {
             return hostile::writeClaimingGIF(path, 4000, 3000);
         },
         4000, 3000, true},
        {"plain.png",
         [](const std::string &path, const std::string &) {
             return hostile::writeClaimingPNG(path, 40000, 40000, false);
         },
         40000, 40000, false},
        {"strips.tif",
         [](const std::string &path, const std::string &) {
             return hostile::writeClaimingTIFF(path, 40000, 40000, 16);
         },
         40000, 40000, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file(c.name);
        ASSERT_TRUE(c.write(path, dir_.file("frame.webp")));
        std::string error;
        auto decoder = PWImageDecoder::open(path, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->header().width, c.width);
        EXPECT_EQ(decoder->header().height, c.height);
        if (!c.decodes) continue;
        int w = 200, h = c.height * 200 / c.width;
        int rowBytes = (w * 4 + 31) & ~31;
        std::vector<uint8_t> pixels(size_t(rowBytes) * h);
        ASSERT_TRUE(decoder->decode({pixels.data(), w, h, rowBytes}, &error)) << error;
    }
}

// The flat JPEGs decode to the grey they hold, so the budget's files are
// pictures, not just headers.
TEST_F(PWImageDecoderMemoryTest, AHugeBaselineJPEGDecodesToItsPicture) {
    std::string path = dir_.file("flat.jpg"), error;
    ASSERT_TRUE(hostile::writeFlatJPEG(path, 40000, 24000, 3, false));
    auto decoder = PWImageDecoder::open(path, &error);
    ASSERT_TRUE(decoder) << error;
    const int w = 500, h = 300, rowBytes = w * 4;
    std::vector<uint8_t> pixels(size_t(rowBytes) * h);
    ASSERT_TRUE(decoder->decode({pixels.data(), w, h, rowBytes}, &error)) << error;
    for (int y : {0, h / 2, h - 1})
        for (int x : {0, w / 2, w - 1}) {
            const uint8_t *p = &pixels[size_t(y) * rowBytes + size_t(x) * 4];
            EXPECT_NEAR(p[0], 128, 2) << x << "," << y;
            EXPECT_NEAR(p[1], 128, 2) << x << "," << y;
            EXPECT_NEAR(p[2], 128, 2) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
}
