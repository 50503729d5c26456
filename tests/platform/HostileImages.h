#pragma once
// Pictures that are small on the wire and enormous once decoded, written at
// run time for the tests and the memory benchmark: flat JPEGs of any size
// (baseline or progressive) encoded by hand, an animated WebP with a huge
// canvas and tiny frames, a GIF whose screen is far larger than its one
// frame, and PNG and TIFF files whose headers claim a picture their data
// does not hold.
//
// The JPEGs hold one grey picture made of 8 x 8 blocks that all have the
// same DC value and no AC coefficient: with one-bit Huffman codes a block
// costs one bit (progressive: a DC scan alone) or two (baseline: DC and an
// end of block), so a 40000 x 40000 photo is a few megabytes, written in a
// few milliseconds, while a decoder that keeps the coefficients of a
// progressive file needs gigabytes for it. Header only: each file in
// tests/platform is a test program of its own.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PWImageWriter.h"

namespace hostile {

inline void put16be(std::string &out, unsigned v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}

inline void put16le(std::string &out, unsigned v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}

inline void put24le(std::string &out, unsigned v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
    out += char((v >> 16) & 0xff);
}

inline void put32le(std::string &out, uint32_t v) {
    put16le(out, v & 0xffff);
    put16le(out, v >> 16);
}

inline void put32be(std::string &out, uint32_t v) {
    put16be(out, v >> 16);
    put16be(out, v & 0xffff);
}

inline bool writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A flat mid-grey JPEG of width x height (each at most 65535): one
// component, or three with the chroma at half resolution (4:2:0) as
// cameras write them; baseline (SOF0) or progressive (SOF2, a DC scan only,
// which is a complete progressive file: the AC coefficients stay zero).
inline bool writeFlatJPEG(const std::string &path, int width, int height, int components,
                          bool progressive) {
    bool colour = components == 3;
    std::string head = "\xff\xd8";
    head += "\xff\xdb";  // one quantisation table of ones
    put16be(head, 67);
    head += char(0);
    head.append(64, char(1));
    head += progressive ? "\xff\xc2" : "\xff\xc0";
    put16be(head, unsigned(8 + 3 * components));
    head += char(8);
    put16be(head, unsigned(height));
    put16be(head, unsigned(width));
    head += char(components);
    for (int c = 0; c < components; c++) {
        head += char(c + 1);
        head += char(colour && c == 0 ? 0x22 : 0x11);
        head += char(0);
    }
    // Huffman tables with a single one-bit code: DC difference 0 (class 0)
    // and end of block (class 1).
    for (int tableClass = 0; tableClass < (progressive ? 1 : 2); tableClass++) {
        head += "\xff\xc4";
        put16be(head, 2 + 1 + 16 + 1);
        head += char(tableClass << 4);
        head += char(1);
        head.append(15, char(0));
        head += char(0);
    }
    head += "\xff\xda";
    put16be(head, unsigned(6 + 2 * components));
    head += char(components);
    for (int c = 0; c < components; c++) {
        head += char(c + 1);
        head += char(0x00);
    }
    head += char(0);                     // Ss
    head += char(progressive ? 0 : 63);  // Se
    head += char(0);                     // Ah, Al

    // Every code is a zero bit and no byte is 0xff, so the data is zeros.
    uint64_t mcus = colour ? uint64_t((width + 15) / 16) * uint64_t((height + 15) / 16)
                           : uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    uint64_t bits = mcus * (colour ? 6 : 1) * (progressive ? 1 : 2);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size();
    std::vector<char> zeros(1 << 20, 0);
    for (uint64_t left = bits / 8; ok && left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
        ok = fwrite(zeros.data(), 1, n, f) == n;
        left -= n;
    }
    // The last byte is padded with one bits, then the end of the image.
    std::string tail;
    if (bits % 8) tail += char(0xff >> (bits % 8));
    tail += "\xff\xd9";
    ok = ok && fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    return fclose(f) == 0 && ok;
}

inline void riffChunk(std::string &out, const char *fourcc, const std::string &payload) {
    out.append(fourcc, 4);
    put32le(out, uint32_t(payload.size()));
    out += payload;
    if (payload.size() & 1) out += char(0);
}

// An animated WebP whose canvas is canvasWidth x canvasHeight (at most
// 16383) and whose frames are 16 x 16 pictures spread along its diagonal:
// a few kilobytes that a decoder composing each frame onto the whole canvas
// turns into canvasWidth x canvasHeight x 4 bytes. scratch is a path for
// the frame written through libvips.
inline bool writeAnimatedWebP(const std::string &path, int canvasWidth, int canvasHeight,
                              int frames, const std::string &scratch) {
    std::vector<uint8_t> frame(16 * 16 * 4);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = uint8_t(i * 37);
    std::string error;
    if (!PWWriteImage(scratch, frame.data(), 16, 16, 16 * 4, {}, &error)) return false;
    std::string still = readFile(scratch);
    // The still file's image chunk ("VP8 " or "VP8L"), found among its
    // chunks after the 12-byte RIFF header.
    std::string image;
    for (size_t at = 12; at + 8 <= still.size();) {
        uint32_t size = uint8_t(still[at + 4]) | uint8_t(still[at + 5]) << 8 |
                        uint8_t(still[at + 6]) << 16 | uint32_t(uint8_t(still[at + 7])) << 24;
        std::string fourcc = still.substr(at, 4);
        if (fourcc == "VP8 " || fourcc == "VP8L") {
            image = still.substr(at, 8 + size + (size & 1));
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (image.empty()) return false;

    std::string body = "WEBP";
    std::string vp8x;
    vp8x += char(0x02);  // animation
    vp8x.append(3, char(0));
    put24le(vp8x, unsigned(canvasWidth - 1));
    put24le(vp8x, unsigned(canvasHeight - 1));
    riffChunk(body, "VP8X", vp8x);
    std::string anim;
    put32le(anim, 0);  // background
    put16le(anim, 0);  // loop for ever
    riffChunk(body, "ANIM", anim);
    for (int i = 0; i < frames; i++) {
        std::string anmf;
        unsigned x = unsigned(uint64_t(canvasWidth - 16) * i / std::max(frames - 1, 1)) / 2;
        unsigned y = unsigned(uint64_t(canvasHeight - 16) * i / std::max(frames - 1, 1)) / 2;
        put24le(anmf, x);
        put24le(anmf, y);
        put24le(anmf, 15);
        put24le(anmf, 15);
        put24le(anmf, 100);  // milliseconds
        anmf += char(0);
        anmf += image;
        riffChunk(body, "ANMF", anmf);
    }
    std::string file = "RIFF";
    put32le(file, uint32_t(body.size()));
    return writeFile(path, file + body);
}

// A GIF of width x height whose one frame's data ends after its first
// pixel (the rest of a frame that ends early is left clear).
inline bool writeClaimingGIF(const std::string &path, int width, int height) {
    std::string gif = "GIF89a";
    put16le(gif, unsigned(width));
    put16le(gif, unsigned(height));
    gif += char(0x80);  // a global table of two colours
    gif += char(0);
    gif += char(0);
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
    gif += char(0x2c);
    put16le(gif, 0);
    put16le(gif, 0);
    put16le(gif, unsigned(width));
    put16le(gif, unsigned(height));
    gif += char(0);
    // LZW, minimum code size 2: clear, index 0, end.
    gif += std::string("\x02\x02\x44\x01\x00", 5);
    gif += char(0x3b);
    return writeFile(path, gif);
}

inline uint32_t crc32(const std::string &bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

inline void pngChunk(std::string &out, const char *type, const std::string &data) {
    put32be(out, uint32_t(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    put32be(out, crc32(typed));
}

// A PNG header for an 8-bit RGB picture of width x height, interlaced
// (Adam7) or not, followed by a few rows' worth of data at most: the header
// is all a memory check reads.
inline bool writeClaimingPNG(const std::string &path, int width, int height, bool interlaced) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32be(ihdr, uint32_t(width));
    put32be(ihdr, uint32_t(height));
    ihdr += char(8);  // bits
    ihdr += char(2);  // RGB
    ihdr += char(0);
    ihdr += char(0);
    ihdr += char(interlaced ? 1 : 0);
    pngChunk(png, "IHDR", ihdr);
    // zlib: a stored block of 5 zero bytes (never reached in full).
    pngChunk(png, "IDAT", std::string("\x78\x01\x01\x05\x00\xfa\xff\x00\x00\x00\x00\x00", 12));
    pngChunk(png, "IEND", "");
    return writeFile(path, png);
}

// An 8-bit RGB TIFF of width x height in deflated strips of rowsPerStrip
// rows (compressed: libtiff would cut one uncompressed strip into small
// ones); every strip points at the same 4 kB of data, as only the header is
// read before a memory check.
inline bool writeClaimingTIFF(const std::string &path, int width, int height, int rowsPerStrip) {
    uint32_t strips = uint32_t((height + rowsPerStrip - 1) / rowsPerStrip);
    uint32_t stripBytes = uint32_t(width) * 3 * uint32_t(rowsPerStrip);
    struct Entry {
        unsigned tag, type;
        uint32_t count, value;
    };
    const uint32_t kDirectory = 8, kEntries = 9;
    uint32_t offsets = kDirectory + 2 + kEntries * 12 + 4;
    uint32_t counts = offsets + 4 * strips;
    uint32_t data = counts + 4 * strips;
    const Entry entries[kEntries] = {
        {256, 4, 1, uint32_t(width)},                         // ImageWidth
        {257, 4, 1, uint32_t(height)},                        // ImageLength
        {258, 3, 1, 8},                                       // BitsPerSample
        {259, 3, 1, 8},                                       // Compression: deflate
        {262, 3, 1, 2},                                       // Photometric: RGB
        {273, 4, strips, strips == 1 ? data : offsets},       // StripOffsets
        {277, 3, 1, 3},                                       // SamplesPerPixel
        {278, 4, 1, uint32_t(rowsPerStrip)},                  // RowsPerStrip
        {279, 4, strips, strips == 1 ? stripBytes : counts},  // StripByteCounts
    };
    std::string tiff = "II*";
    tiff += char(0);
    put32le(tiff, kDirectory);
    put16le(tiff, kEntries);
    for (const Entry &e : entries) {
        put16le(tiff, e.tag);
        put16le(tiff, e.type);
        put32le(tiff, e.count);
        if (e.type == 3) {
            put16le(tiff, e.value);
            put16le(tiff, 0);
        } else {
            put32le(tiff, e.value);
        }
    }
    put32le(tiff, 0);
    if (strips > 1) {
        for (uint32_t i = 0; i < strips; i++) put32le(tiff, data);
        for (uint32_t i = 0; i < strips; i++) put32le(tiff, stripBytes);
    }
    tiff.append(4096, char(0x80));
    return writeFile(path, tiff);
}

}  // namespace hostile
