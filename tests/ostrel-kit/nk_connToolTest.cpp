// ostrel-connect, the connection layer on the command line: its output, its
// failure texts on standard error and its exit status.

#include "ServerProcess.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts two local servers, then runs the built command-line tool once per table row with the same
// HTTP request, checking exit status, standard error and the end of standard output. The servers
// must be up before the table is built, because its rows take their port numbers from them.
const char *kTool = PW_BINARY_DIR "/bin/ostrel-connect";

std::string joined(const std::vector<std::string> &args) {
    std::string s;
    for (const auto &a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

TEST(OstrelConnect, CopiesTheAnswerOrSaysWhyNot) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    nginx.writeFile("hello.txt", "hello\n");
    OpensslServer other("other");
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string ca = testCertFile("ca");
    // "Connection: close" asks the server to hang up after its answer instead of waiting for
    // another request.
    const std::string get =
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    const std::string https = std::to_string(nginx.httpsPort());
    const struct {
        std::vector<std::string> args;
        int status;
        // The blank line in the expected text ends the HTTP header, so a match proves the body is
        // exactly "hello\n" while header fields may vary.
        std::string bodyEnd;  // the end of standard output
        // Compared whole, so an empty string means nothing may be printed there.
        std::string err;
    } kCases[] = {
        {{"localhost", std::to_string(nginx.httpPort())}, 0, "\r\n\r\nhello\n", ""},
        {{"--tls", "--cacert", ca, "localhost", https}, 0, "\r\n\r\nhello\n", ""},
        {{"--tls", "--cacert", ca, "localhost", std::to_string(other.port())},
         1,
         "",
         "localhost: the server's certificate is for another name (TLS error 56)\n"},
        {{"--tls", "--cacert", "/nonexistent.pem", "localhost", https},
         1,
         "",
         "cannot open /nonexistent.pem: No such file or directory\nno trust anchors are loaded\n"},
        {{"--timeout", "2000", "127.0.0.1", std::to_string(ServerProcess::freePort())},
         1,
         "",
         "cannot connect to 127.0.0.1: Connection refused\n"},
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(joined(tc.args));
        ToolRun r = runTool(kTool, tc.args, get);
        EXPECT_EQ(r.status, tc.status);
        EXPECT_EQ(r.err, tc.err);
        // Needed before the subtraction below: output shorter than bodyEnd would wrap the unsigned
        // difference and make substr throw. An empty bodyEnd matches any output.
        ASSERT_GE(r.out.size(), tc.bodyEnd.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tc.bodyEnd.size()), tc.bodyEnd);
    }
}

}  // namespace
