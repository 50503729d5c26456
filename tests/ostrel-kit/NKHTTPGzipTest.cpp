// Decoding gzip bodies: on its own, and as the client applies it.

#include "NKHTTPGzip.h"
#include "ZerosGzip.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "HttpScriptServer.h"
#include "ostrel-kit/NKHTTP.h"

namespace {

// data compressed as one gzip member (windowBits 31) or zlib (15).
std::string compress(const std::string &data, int windowBits = 31) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take all the
    // input and reach Z_STREAM_END without a loop that grows the buffer.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the unused tail of that worst-case buffer; left in, its zero bytes would follow the
    // member in every case built from it.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Keeps a refusal (nullopt) apart from a member that decodes to nothing (an empty string); the
// "empty input" and "empty member" cases rely on that difference.
std::optional<std::string> decode(const std::string &in, size_t limit = nkhttp::kBodyLimit) {
    auto out = nkhttp::gunzip(reinterpret_cast<const uint8_t *>(in.data()), in.size(), limit);
    if (!out) return std::nullopt;
    return std::string(out->begin(), out->end());
}

TEST(Gunzip, Cases) {
    std::string text;
    // Comes to 48890 bytes: 5000 times 6 for "line " and the newline, plus 18890 digits.
    for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i) + "\n";
    // A gzip member ends in an 8-byte trailer of checksum and length. The "truncated" case drops 5
    // of those bytes, so the compressed data is whole and only the trailer is cut, yet nothing may
    // be returned.
    std::string gz = compress(text);
    const struct {
        const char *name;
        std::string in;
        std::optional<std::string> want;
    } kCases[] = {
        {"gzip", gz, text},
        {"zlib", compress(text, 15), text},
        {"empty member", compress(""), ""},
        {"bytes after the member are ignored", gz + "trailing junk", text},
        {"truncated", gz.substr(0, gz.size() - 5), std::nullopt},
        {"not compressed", "plain text", std::nullopt},
        {"empty input", "", std::nullopt},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in), c.want);
    }
}

TEST(Gunzip, DecodedSizeLimit) {
    std::string gz = zerosGzip(100000);
    // The limit is inclusive: 100000 bytes pass at 100000 and fail at 99999.
    EXPECT_EQ(decode(gz, 100000), std::string(100000, '\0'));
    EXPECT_EQ(decode(gz, 99999), std::nullopt);
    // Refused for its size, which the caller can tell from a broken member.
    bool tooLarge = false;
    auto bytes = reinterpret_cast<const uint8_t *>(gz.data());
    EXPECT_FALSE(nkhttp::gunzip(bytes, gz.size(), 99999, &tooLarge));
    EXPECT_TRUE(tooLarge);
    // Cleared again so that the last check shows what the second call reports, not what the first
    // one left.
    tooLarge = false;
    // The limit would fit the whole output here, so the missing last byte is the only cause for
    // refusal.
    EXPECT_FALSE(nkhttp::gunzip(bytes, gz.size() - 1, 100000, &tooLarge));
    EXPECT_FALSE(tooLarge);
}

class GzipExchangeTest : public ::testing::Test {
protected:
    // Runs after each test of the fixture, even when a failed ASSERT has left the body early.
    void TearDown() override { PWHTTP::closeIdle(); }
};

TEST_F(GzipExchangeTest, EncodingsOfTheAnswer) {
    std::string text = "{\"articles\": []}\n";
    std::string gz = compress(text);
    // The header decides, not the bytes: under "identity" a valid gzip body comes back still
    // compressed. The coding name matches in any letter case.
    const struct {
        const char *encoding;
        std::string body;
        std::string want;
    } kCases[] = {
        {"gzip", gz, text},
        {"GZip", gz, text},
        {"deflate", "left as it came", "left as it came"},
        {"identity", gz, gz},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.encoding);
        std::string answer =
            httpAnswer(200, c.body, std::string("Content-Encoding: ") + c.encoding + "\r\n");
        // The answer is scripted twice because each case makes two requests, one with get and one
        // with a sink.
        HttpScriptServer server({{answer}, {answer}});
        std::string error;
        auto r = PWHTTP::get(server.url(), &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(std::string(r->body().begin(), r->body().end()), c.want);
        // Handed to a sink, the body comes decoded too, in one piece.
        std::string passed;
        int pieces = 0;
        ASSERT_TRUE(PWHTTP::request(
            "GET", server.url(), nullptr, nullptr,
            [&](const uint8_t *bytes, size_t n) {
                passed.append(reinterpret_cast<const char *>(bytes), n);
                // Counts the call and returns true in one expression, as the count is at least 1
                // by then.
                return ++pieces > 0;
            },
            &error))
            << error;
        EXPECT_EQ(passed, c.want);
        EXPECT_EQ(pieces, 1);
    }
}

// The decoded body keeps to the limit of a plain one: 64 MiB is taken, one
// byte more is refused as such, without building the output, though the
// coded body is small (about 64 KB).
TEST_F(GzipExchangeTest, DecodedBodyHasThePlainLimit) {
    static const size_t kLimit = size_t(64) << 20;
    std::string atLimit = zerosGzip(kLimit);
    std::string bomb = zerosGzip(kLimit + 1);
    // Keeps the coded body under 1 MiB, so the refusal below can only come from the decoded size.
    ASSERT_LT(bomb.size(), 1u << 20);
    HttpScriptServer server({{httpAnswer(200, atLimit, "Content-Encoding: gzip\r\n")},
                             {httpAnswer(200, bomb, "Content-Encoding: gzip\r\n")}});
    std::string error;
    auto r = PWHTTP::get(server.url(), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->body().size(), kLimit);
    EXPECT_FALSE(PWHTTP::get(server.url(), &error));
    EXPECT_EQ(error, "the answer's gzip decodes to more than 64 MiB");
}

}  // namespace
