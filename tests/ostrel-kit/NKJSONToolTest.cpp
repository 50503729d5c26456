// ostrel-json, run as a program: prints the value compact with sorted keys
// and exit status 0, or the reader's message on standard error and status 1;
// no input makes it crash or hang.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

const char *kTool = PW_BINARY_DIR "/bin/ostrel-json";

struct Outcome {
    int status;  // exit status; -1 when the tool did not exit normally
    std::string out, err;
};

class OstrelJSONTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-json-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(quoted("rm -rf ", dir_).c_str()); }

    std::string path(const char *name) const { return std::string(dir_).append("/").append(name); }

    // command 'argument'
    static std::string quoted(const std::string &command, const std::string &argument) {
        return std::string(command).append("'").append(argument).append("'");
    }

    static std::string slurp(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void write(const std::string &file, const std::string &bytes) const {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // Runs the tool with input on standard input (or, with args, as given).
    Outcome run(const std::string &input, const std::string &args = "") {
        write(path("in"), input);
        std::string command = std::string(kTool).append(" ").append(args);
        command = quoted(command + " < ", path("in"));
        command = quoted(command + " > ", path("out"));
        command = quoted(command + " 2> ", path("err"));
        int raw = std::system(command.c_str());
        Outcome r;
        // The shell reports a death by signal as 128 + the signal.
        r.status = WIFEXITED(raw) && WEXITSTATUS(raw) < 128 ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path("out"));
        r.err = slurp(path("err"));
        return r;
    }

    std::string dir_;
};

}  // namespace

TEST_F(OstrelJSONTool, PrintsTheValueOrTheMessage) {
    static const struct {
        std::string input;
        int status;
        const char *out, *err;
    } kCases[] = {
        {" {\"b\": [1, 2.5, \"\\u00e9\"], \"a\": null}\n", 0, "{\"a\":null,\"b\":[1,2.5,\"\xC3\xA9\"]}\n", ""},
        {"\xEF\xBB\xBF" "42", 0, "42\n", ""},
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
        Outcome r = run(c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(OstrelJSONTool, ReadsAFileArgument) {
    write(path("doc.json"), "{\"z\":1,\"y\":[true]}");
    Outcome r = run("ignored", quoted("", path("doc.json")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"y\":[true],\"z\":1}\n");

    r = run("", quoted("", path("missing.json")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;

    r = run("", "a b");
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
        Outcome r = run(input);
        ASSERT_TRUE(r.status == 0 || r.status == 1);
        EXPECT_EQ(r.status == 0, !r.out.empty());
        EXPECT_EQ(r.status == 1, !r.err.empty());
    }
}
