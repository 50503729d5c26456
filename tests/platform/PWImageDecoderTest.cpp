// The image decoder on real files written at test time: headers, both decode
// paths (libjpeg-turbo's scaled decode for JPEG, libvips for everything),
// EXIF orientations, alpha, broken files and the quality of the scaling.
#include "PWImageDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PWImageWriter.h"
#include "TempDir.h"

namespace {

// The source picture for the files the tests write. Rows have no padding, so the writer is given
// width * 4 as the row length.
struct Picture {
    int width, height;
    std::vector<uint8_t> bgra;  // rows of width x 4 bytes

    Picture(int w, int h, uint32_t argb = 0xff808080)
        : width(w), height(h), bgra(size_t(w) * h * 4) {
        fill(0, 0, w, h, argb);
    }
    // Nothing is clipped here: the rectangle must lie inside the picture, or set() writes to the
    // wrong pixel or past the buffer.
    void fill(int x0, int y0, int w, int h, uint32_t argb) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) set(x, y, argb);
    }
    // Shifting the number apart gives the byte order blue, green, red, alpha on any machine:
    // 0xffc86432 is stored as 32 64 c8 ff.
    void set(int x, int y, uint32_t argb) {
        uint8_t *p = &bgra[(size_t(y) * width + x) * 4];
        p[0] = uint8_t(argb);
        p[1] = uint8_t(argb >> 8);
        p[2] = uint8_t(argb >> 16);
        p[3] = uint8_t(argb >> 24);
    }
};

// A decoded picture in a padded, page-aligned layout like a slide's.
struct Decoded {
    // A row is rounded up to 32 bytes: 301 pixels take 1204 bytes and get 1216, which leaves 12
    // bytes of padding for the tests to look at.
    int width, height, rowBytes;
    std::vector<uint8_t> pixels;
    Decoded(int w, int h) : width(w), height(h), rowBytes((w * 4 + 31) & ~31) {
        pixels.assign(size_t(rowBytes) * h, 0x11);  // no byte is left like this
    }
    PWPixelTarget target() { return PWPixelTarget{pixels.data(), width, height, rowBytes}; }
    const uint8_t *at(int x, int y) const { return &pixels[size_t(y) * rowBytes + size_t(x) * 4]; }
};

// googletest builds a new fixture for each test, so each has its own directory and file names may
// repeat between tests. A fatal failure in SetUp keeps the test body from running.
class PWImageDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    // Writes the picture into the test's directory and returns its path. The file name is what
    // selects the format, since no other argument names one. EXPECT is used because ASSERT cannot
    // return from a function that has a result, so the path comes back even when the write failed.
    std::string write(const std::string &name, const Picture &p, PWImageWriteOptions options = {}) {
        std::string path = dir_.file(name), error;
        EXPECT_TRUE(
            PWWriteImage(path, p.bgra.data(), p.width, p.height, p.width * 4, options, &error))
            << error;
        return path;
    }

    TempDir dir_;
};

// The pixel is read as blue, green, red while the wanted colour is given as red, green, blue. The
// tolerance holds for each channel on its own.
bool near(const uint8_t *bgr, int r, int g, int b, int tolerance) {
    return abs(bgr[2] - r) <= tolerance && abs(bgr[1] - g) <= tolerance &&
           abs(bgr[0] - b) <= tolerance;
}

std::string describe(const uint8_t *p) {
    char text[64];
    snprintf(text, sizeof text, "b=%d g=%d r=%d a=%d", p[0], p[1], p[2], p[3]);
    return text;
}

// Tests that loop over this hold both decode paths to the same expectations.
const PWDecodePath kPaths[] = {PWDecodePath::kFastest, PWDecodePath::kLibvips};

}  // namespace

TEST_F(PWImageDecoderTest, ReadsSizeAndOrientationFromTheHeader) {
    Picture p(60, 40);
    std::string error;
    // An orientation of 0 must read back as 1, the upright one. For 6 and 8 the header still says
    // 60 x 40: it gives the stored size, and swapping the sides is left to whoever picks the
    // target size.
    for (int orientation : {0, 1, 6, 8}) {
        SCOPED_TRACE(orientation);
        PWImageWriteOptions options;
        options.orientation = orientation;
        auto decoder = PWImageDecoder::open(write("o.jpg", p, options), &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->header().width, 60);
        EXPECT_EQ(decoder->header().height, 40);
        EXPECT_EQ(decoder->header().orientation, orientation == 0 ? 1 : orientation);
    }
    auto png = PWImageDecoder::open(write("p.png", Picture(7, 3)), &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->header().width, 7);
    EXPECT_EQ(png->header().height, 3);
    EXPECT_EQ(png->header().orientation, 1);
}

TEST_F(PWImageDecoderTest, RefusesFilesThatAreNotImages) {
    std::string error;
    EXPECT_FALSE(PWImageDecoder::open(dir_.file("missing.jpg"), &error));
    EXPECT_EQ(error, "cannot open the file: No such file or directory");

    // A server's error page saved under a picture's name: the contents decide, not the extension.
    std::string page = dir_.file("error.jpg");
    FILE *f = fopen(page.c_str(), "w");
    fputs("<html><body>502 Bad Gateway</body></html>\n", f);
    fclose(f);
    // The message of the previous failure is cleared so that the next comparison cannot pass on
    // old text.
    error.clear();
    EXPECT_FALSE(PWImageDecoder::open(page, &error));
    EXPECT_EQ(error, "the file is not an image of a known format");

    std::string empty = dir_.file("empty.png");
    fclose(fopen(empty.c_str(), "w"));
    // The reason is optional: a null error pointer must be accepted even when opening fails.
    EXPECT_FALSE(PWImageDecoder::open(empty, nullptr));
}

TEST_F(PWImageDecoderTest, TruncatedFilesFailOnEveryPath) {
    // Noise compresses badly, so nearly all of each file is picture data. Cutting it in half then
    // keeps the header whole, and opening succeeds, but loses the lower part of the picture.
    Picture p(400, 300);
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
            p.set(x, y, 0xff000000u | uint32_t((x * 7919 + y * 104729) * 2654435761u >> 8));
    for (const char *name : {"t.jpg", "t.png"}) {
        std::string path = write(name, p);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        for (PWDecodePath route : kPaths) {
            SCOPED_TRACE(std::string(name) +
                         (route == PWDecodePath::kLibvips ? " libvips" : " fastest"));
            std::string error;
            auto decoder = PWImageDecoder::open(path, &error);
            ASSERT_TRUE(decoder) << error;  // the header is intact
            // Half the stored size, so the failure has to be noticed during a scaled decode as
            // well.
            Decoded out(200, 150);
            EXPECT_FALSE(decoder->decode(out.target(), &error, route));
            EXPECT_FALSE(error.empty());
        }
    }
}

// A JPEG whose header claims a picture far larger than its data holds: the
// decoder would fill the rest with grey.
TEST_F(PWImageDecoderTest, AJPEGWhoseDataEndsBeforeItsPictureFailsOnEveryPath) {
    std::string path = write("claims.jpg", Picture(64, 48, 0xff336699));
    std::string bytes;
    {
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        fclose(f);
    }
    // FF C0 marks the baseline frame header. Two bytes of length and one of precision follow it,
    // so the height is at offsets 5 and 6 and the width at 7 and 8, high byte first. 0x0FA0 is 15
    // * 256 + 160 = 4000.
    size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos) << "no baseline frame header";
    for (int i : {5, 7})
        bytes[sof + i] = char(0x0F), bytes[sof + i + 1] = char(0xA0);  // 4000 x 4000
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    for (PWDecodePath route : kPaths) {
        SCOPED_TRACE(route == PWDecodePath::kLibvips ? "libvips" : "fastest");
        std::string error;
        auto decoder = PWImageDecoder::open(path, &error);
        ASSERT_TRUE(decoder) << error;
        // Opening takes the claimed size as it stands. Only decoding can find out that the data
        // covers 64 x 48 pixels.
        EXPECT_EQ(decoder->header().width, 4000);
        Decoded out(400, 400);
        EXPECT_FALSE(decoder->decode(out.target(), &error, route));
        // The exact wording is fixed for the fast path only. On the libvips path it is enough that
        // decoding fails.
        if (route == PWDecodePath::kFastest) {
            EXPECT_EQ(error, "cannot decode the JPEG data: the data ends before the picture does");
        }
    }
}

TEST_F(PWImageDecoderTest, OnlyPhotoFormatsAreRead) {
    // The extension makes the writer produce a different format each time, and each must both open
    // and decode to half its size.
    for (const char *name : {"p.jpg", "p.png", "p.webp", "p.gif", "p.tif", "p.avif"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto decoder = PWImageDecoder::open(write(name, Picture(40, 30, 0xff204080)), &error);
        ASSERT_TRUE(decoder) << error;
        Decoded out(20, 15);
        EXPECT_TRUE(decoder->decode(out.target(), &error)) << error;
    }
    // Other formats libvips reads by sniffing, whatever the file's name.
    static const struct {
        const char *text;
        const char *format;
    } kRefused[] = {
        {"2 2\n1 2\n3 4\n", "matrix"},
        {"P3\n1 1\n255\n0 0 0\n", "ppm"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect width=\"40\" "
         "height=\"30\"/></svg>\n",
         "svg"},
    };
    // One file name serves all cases, because opening with "w" empties the file first. The .jpg
    // ending is wrong for each of them.
    for (auto &c : kRefused) {
        SCOPED_TRACE(c.format);
        std::string path = dir_.file("refused.jpg");
        FILE *f = fopen(path.c_str(), "w");
        fputs(c.text, f);
        fclose(f);
        std::string error;
        // The refusal comes from open() itself, before a caller could ask for any pixels.
        EXPECT_FALSE(PWImageDecoder::open(path, &error));
        EXPECT_EQ(error,
                  std::string("the file is in the ") + c.format + " format, which is not shown");
    }
}

// Each orientation turns a different stored corner to the top left. The
// stored picture has red in that corner and green in the one that must end
// up top right; the decoded picture must have them there, at full size and
// scaled down.
TEST_F(PWImageDecoderTest, TurnsEveryOrientationUpright) {
    enum Corner { TL, TR, BR, BL };
    // For orientation 6 the stored picture is shown turned a quarter clockwise: its bottom left
    // corner lands top left and its top left corner lands top right. Two corners are enough to
    // tell all eight cases apart, mirrored ones included.
    static const struct {
        int orientation;
        Corner topLeft, topRight;  // the stored corners that land there
    } kCases[] = {
        {1, TL, TR}, {2, TR, TL}, {3, BR, BL}, {4, BL, BR},
        {5, TL, BL}, {6, BL, TL}, {7, BR, TR}, {8, TR, BR},
    };
    // The sides differ so that a decoder that forgets to swap them cannot pass. The coloured
    // blocks start at multiples of 16, in line with the JPEG's 8 x 8 blocks, which keeps their
    // edges from smearing into the grey.
    const int w = 96, h = 64, block = 16;
    auto corner = [&](Picture &p, Corner c, uint32_t argb) {
        int x = (c == TR || c == BR) ? w - block : 0, y = (c == BL || c == BR) ? h - block : 0;
        p.fill(x, y, block, block, argb);
    };
    for (const auto &c : kCases) {
        Picture p(w, h);
        corner(p, c.topLeft, 0xffff0000);
        corner(p, c.topRight, 0xff00ff00);
        PWImageWriteOptions options;
        options.orientation = c.orientation;
        options.quality = 95;
        // Full colour resolution matters here because the checks are on pure red and green.
        options.subsample = false;
        std::string path = write("o" + std::to_string(c.orientation) + ".jpg", p, options);
        bool turned = c.orientation >= 5;
        // The target must have the upright size: 64 x 96 for orientations 5 to 8.
        int dw = turned ? h : w, dh = turned ? w : h;
        for (PWDecodePath route : kPaths)
            for (int divisor : {1, 2}) {
                SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " divisor " +
                             std::to_string(divisor) +
                             (route == PWDecodePath::kLibvips ? " libvips" : ""));
                std::string error;
                auto decoder = PWImageDecoder::open(path, &error);
                ASSERT_TRUE(decoder) << error;
                Decoded out(dw / divisor, dh / divisor);
                ASSERT_TRUE(decoder->decode(out.target(), &error, route)) << error;
                // The sample point is 4 pixels in at full size and 2 at half size, where a block
                // is 16 or 8 pixels wide. It is clear of both the picture's border and the block's
                // inner edge, where scaling blends colours.
                int in = 3 / divisor + 1, far = out.width - 1 - in;
                EXPECT_TRUE(near(out.at(in, in), 255, 0, 0, 60)) << describe(out.at(in, in));
                EXPECT_TRUE(near(out.at(far, in), 0, 255, 0, 60)) << describe(out.at(far, in));
                // Halfway down the left side the picture must still be grey, so a decoder that
                // spreads the corner's colour down the edge fails.
                int midY = out.height / 2;
                EXPECT_TRUE(near(out.at(in, midY), 128, 128, 128, 30))
                    << describe(out.at(in, midY));
            }
    }
}

TEST_F(PWImageDecoderTest, DrawsAlphaOverBlack) {
    Picture p(40, 20, 0xffc86432);      // opaque (200, 100, 50) on the left
    // Alpha 0x80 is 128 / 255, so over black 200, 100, 50 become about 100, 50, 25.
    p.fill(20, 0, 10, 20, 0x80c86432);  // half transparent
    // White behind zero alpha shows whether the hidden colour leaks through. The check for it
    // below allows no tolerance at all.
    p.fill(30, 0, 10, 20, 0x00ffffff);  // fully transparent white
    PWImageWriteOptions options;
    // The alpha channel has to be asked for when writing, since the cases below depend on it being
    // in the file.
    options.alpha = true;
    std::string error;
    auto decoder = PWImageDecoder::open(write("alpha.png", p, options), &error);
    ASSERT_TRUE(decoder) << error;
    // The size is unchanged and each sample lies 5 pixels from the edge of its band, so no scaling
    // mixes neighbouring bands.
    Decoded out(40, 20);
    ASSERT_TRUE(decoder->decode(out.target(), &error)) << error;
    EXPECT_TRUE(near(out.at(5, 10), 200, 100, 50, 1)) << describe(out.at(5, 10));
    EXPECT_TRUE(near(out.at(25, 10), 100, 50, 25, 2)) << describe(out.at(25, 10));
    EXPECT_TRUE(near(out.at(35, 10), 0, 0, 0, 0)) << describe(out.at(35, 10));
    // The result is opaque even where the source was fully transparent.
    EXPECT_EQ(out.at(35, 10)[3], 255);
}

// Every decoded pixel has 255 in its fourth byte and every byte past the
// row's pixels is opaque black, whichever path and however odd the size; the
// first row is the top of the picture.
TEST_F(PWImageDecoderTest, FillsEveryRowWithOpaquePixelsTopFirst) {
    // Odd sides leave a partial block at the right and bottom of the JPEG, and 301 pixels do not
    // fill a padded row.
    Picture p(301, 203, 0xff204060);
    p.fill(0, 0, 301, 20, 0xffffffff);  // a white band at the top
    std::string jpeg = write("rows.jpg", p), png = write("rows.png", p);
    static const struct {
        // These cover full size, about half, a width just under full size and two very small
        // targets. Each leaves padding: 150 pixels use 600 of 608 bytes, and 2 pixels use 8 of 32.
        int width, height;
    } kSizes[] = {{301, 203}, {150, 101}, {299, 203}, {37, 5}, {2, 2}};
    for (const std::string &path : {jpeg, png})
        for (PWDecodePath route : kPaths)
            for (const auto &size : kSizes) {
                SCOPED_TRACE(path + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) +
                             (route == PWDecodePath::kLibvips ? " libvips" : ""));
                std::string error;
                auto decoder = PWImageDecoder::open(path, &error);
                ASSERT_TRUE(decoder) << error;
                Decoded out(size.width, size.height);
                ASSERT_TRUE(decoder->decode(out.target(), &error, route)) << error;
                int bad = 0;
                for (int y = 0; y < out.height; y++)
                    for (int i = 0; i < out.rowBytes; i++) {
                        uint8_t b = out.pixels[size_t(y) * out.rowBytes + i];
                        bool padding = i >= out.width * 4;
                        // The fourth byte must be 255 in pixels and padding alike, while the other
                        // bytes must be 0 in the padding only. The starting value 0x11 breaks both
                        // rules, so padding that was never written is counted.
                        if ((i & 3) == 3 ? b != 255 : (padding && b != 0)) bad++;
                    }
                EXPECT_EQ(bad, 0);
                // With only 5 rows, each one covers about 40 source rows, and the 20 white ones
                // would be blended with the colour below. The taller sizes keep at least one fully
                // white row at the top.
                if (size.height >= 20) {
                    // Byte 0 is blue: 255 in the white band and 0x60, or 96, below it. A picture
                    // decoded upside down fails both checks.
                    EXPECT_GT(out.at(out.width / 2, 0)[0], 200);
                    EXPECT_LT(out.at(out.width / 2, out.height - 1)[0], 120);
                }
            }
}

// Feathers are fine detail: stripes one pixel wide must come out as their
// average, not as coarse false stripes (aliasing), on both paths.
TEST_F(PWImageDecoderTest, AveragesDetailFinerThanThePixels) {
    // Black and white columns alternate and shift by one pixel every 7 rows. Half of the pixels
    // are white, so the true average is 127.5 everywhere.
    Picture p(800, 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) p.set(x, y, ((x + y / 7) & 1) ? 0xffffffff : 0xff000000);
    PWImageWriteOptions options;
    // Top quality and full colour resolution keep the stripes intact in the JPEG, so what is
    // measured is the scaling and not the compression.
    options.quality = 100;
    options.subsample = false;
    std::string jpeg = write("stripes.jpg", p, options), png = write("stripes.png", p);
    for (const std::string &path : {jpeg, png})
        for (PWDecodePath route : kPaths)
            for (int width : {300, 257, 123}) {
                // The widths shrink the picture by about 2.67, 3.11 and 6.5. No factor is whole,
                // so the output pixels drift across the stripes, which is where false stripes
                // would appear.
                int height = width * 3 / 4;
                SCOPED_TRACE(path + " to " + std::to_string(width) +
                             (route == PWDecodePath::kLibvips ? " libvips" : ""));
                std::string error;
                auto decoder = PWImageDecoder::open(path, &error);
                ASSERT_TRUE(decoder) << error;
                Decoded out(width, height);
                ASSERT_TRUE(decoder->decode(out.target(), &error, route)) << error;
                int lo = 255, hi = 0;
                // Two pixels along each border are skipped, since the filter has fewer source
                // pixels to average there.
                for (int y = 2; y < height - 2; y++)
                    for (int x = 2; x < width - 2; x++) {
                        lo = std::min<int>(lo, out.at(x, y)[1]);
                        hi = std::max<int>(hi, out.at(x, y)[1]);
                    }
                // Picking single source pixels would give values near 0 and 255. A proper average
                // stays close to 127. Green alone is enough because the picture is grey.
                EXPECT_GT(lo, 100);
                EXPECT_LT(hi, 160);
            }
}

// The fast JPEG path and libvips's thumbnail make nearly the same picture of
// a photo-like file: the same geometry and no loss of quality.
TEST_F(PWImageDecoderTest, FastPathMatchesLibvips) {
    const int w = 1200, h = 800;
    Picture p(w, h);
    // A fixed seed gives the same picture on every run, so the limit below is always tested
    // against the same data.
    uint32_t seed = 7;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits give 0 to 31, so the noise runs from -16 to 15 and moves the
            // bird's red and green by -48 to 45.
            int noise = int(seed >> 27) - 16;
            // A noisy disc of radius 150 around (800, 300) stands for fine detail. The background
            // is a smooth slope, on which a shift in geometry would show.
            bool bird = (x - 800) * (x - 800) + (y - 300) * (y - 300) < 150 * 150;
            int r = bird ? 120 + noise * 3 : 60 + x / 10, g = bird ? 90 + noise * 3 : 120 + y / 10,
                b = bird ? 60 : 160;
            p.set(x, y,
                  0xff000000u | uint32_t(std::clamp(r, 0, 255) << 16) |
                      uint32_t(std::clamp(g, 0, 255) << 8) | uint32_t(b));
        }
    std::string path = write("photo.jpg", p);
    static const struct {
        // The factors are about 2.8, exactly 2, 1.2 and 1, so the comparison covers strong, slight
        // and no scaling.
        int width, height;
    } kSizes[] = {{430, 287}, {600, 400}, {1000, 667}, {1200, 800}};
    for (const auto &size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Decoded fast(size.width, size.height), vips(size.width, size.height);
        std::string error;
        ASSERT_TRUE(PWImageDecoder::open(path, &error)->decode(fast.target(), &error)) << error;
        ASSERT_TRUE(PWImageDecoder::open(path, &error)
                        ->decode(vips.target(), &error, PWDecodePath::kLibvips))
            << error;
        // The limit is on the mean difference per colour byte. At 430 x 287 there are 370230 such
        // bytes, so the total must stay below 740460. The fourth byte is left out, as it would
        // only dilute the mean.
        double total = 0;
        for (int y = 0; y < size.height; y++)
            for (int x = 0; x < size.width; x++)
                for (int c = 0; c < 3; c++) total += abs(fast.at(x, y)[c] - vips.at(x, y)[c]);
        EXPECT_LT(total / (size.width * size.height * 3.0), 2.0);
    }
}
