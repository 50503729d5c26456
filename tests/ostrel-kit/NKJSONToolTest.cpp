// ostrel-json, run as a program: prints the value compact with sorted keys
// and exit status 0, or the reader's message on standard error and status 1;
// no input makes it crash or hang.

#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char *kTool = PW_BINARY_DIR "/bin/ostrel-json";

class OstrelJSONTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    // Runs the tool with input on standard input (or, with args, as given).
    static ToolRun run(const std::string &input, const std::vector<std::string> &args = {}) {
        return runTool(kTool, args, input);
    }

    TempDir dir_;  // files named on the command line
};

}  // namespace

TEST_F(OstrelJSONTool, PrintsTheValueOrTheMessage) {
    static const struct {
        std::string input;
        int status;
        const char *out, *err;
    } kCases[] = {
        {" {\"b\": [1, 2.5, \"\\u00e9\"], \"a\": null}\n", 0,
         "{\"a\":null,\"b\":[1,2.5,\"\xC3\xA9\"]}\n", ""},
        {"\xEF\xBB\xBF"
         "42",
         0, "42\n", ""},
        {"\"tab\there\"", 0, "\"tab\\there\"\n", ""},
        {"", 1, "", "the text ends early\n"},
        {"[1,]", 1, "", "unexpected ']'\n"},
        {"{\"a\" 1}", 1, "", "an object misses a colon\n"},
        {"\"\xFF\"", 1, "", "a string is not UTF-8\n"},
        {std::string(100000, '['), 1, "", "too deep\n"},
        {std::string("[1,\0]", 5), 1, "", "unexpected '\\x00'\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        ToolRun r = run(c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(OstrelJSONTool, ReadsAFileArgument) {
    dir_.write("doc.json", "{\"z\":1,\"y\":[true]}");
    ToolRun r = run("ignored", {dir_.file("doc.json")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"y\":[true],\"z\":1}\n");

    r = run("", {dir_.file("missing.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;

    r = run("", {"a", "b"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: ostrel-json [FILE]\n");
}

TEST_F(OstrelJSONTool, ArbitraryBytesGiveZeroOrOne) {
    // Random mutations of a valid document: every run must end normally.
    const std::string seed = R"({"a":[1,-2.5e3,"x\u00e9\ud83d\ude00",true,null,{"b":"\"\\"}]})";
    const char kBytes[] = "{}[],:\"\\u0123456789-+.eE tfn\xC3\xA9\xFF\x01";
    std::mt19937 rng(7);
    for (int i = 0; i < 40; i++) {
        std::string input = seed;
        for (int m = 0; m < 3; m++)
            input[rng() % input.size()] = kBytes[rng() % (sizeof kBytes - 1)];
        SCOPED_TRACE(input);
        ToolRun r = run(input);
        ASSERT_TRUE(r.status == 0 || r.status == 1);
        EXPECT_EQ(r.status == 0, !r.out.empty());
        EXPECT_EQ(r.status == 1, !r.err.empty());
    }
}
