// ostrel-connect, the connection layer on the command line: its output, its
// failure texts on standard error and its exit status.

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool with the given arguments and standard input.
ToolRun runTool(const std::string &args, const std::string &input) {
    TempDir dir;
    dir.write("in", input);
    std::string cmd = std::string(PW_BINARY_DIR) + "/bin/ostrel-connect " + args + " <" +
                      dir.path() + "/in >" + dir.path() + "/out 2>" + dir.path() + "/err";
    int rc = system(cmd.c_str());
    auto slurp = [&](const char *name) {
        std::ifstream in(dir.path() + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp("out"), slurp("err")};
}

TEST(OstrelConnect, CopiesTheAnswerOrSaysWhyNot) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    nginx.writeFile("hello.txt", "hello\n");
    OpensslServer other("other");
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string ca = "--cacert " + testCertFile("ca");
    const std::string get = "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    const std::string https = std::to_string(nginx.httpsPort());
    const struct {
        std::string args;
        int status;
        std::string bodyEnd;  // the end of standard output
        std::string err;
    } kCases[] = {
        {"localhost " + std::to_string(nginx.httpPort()), 0, "\r\n\r\nhello\n", ""},
        {"--tls " + ca + " localhost " + https, 0, "\r\n\r\nhello\n", ""},
        {"--tls " + ca + " localhost " + std::to_string(other.port()), 1, "",
         "localhost: the server's certificate is for another name (TLS error 56)\n"},
        {"--tls --cacert /nonexistent.pem localhost " + https, 1, "",
         "cannot open /nonexistent.pem: No such file or directory\nno trust anchors are loaded\n"},
        {"--timeout 2000 127.0.0.1 " + std::to_string(ServerProcess::freePort()), 1, "",
         "cannot connect to 127.0.0.1: Connection refused\n"},
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.args);
        ToolRun r = runTool(tc.args, get);
        EXPECT_EQ(r.status, tc.status);
        EXPECT_EQ(r.err, tc.err);
        ASSERT_GE(r.out.size(), tc.bodyEnd.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tc.bodyEnd.size()), tc.bodyEnd);
    }
}

}  // namespace
