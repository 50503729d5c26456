#pragma once
// Real servers as child processes, for tests and benchmarks: nginx and
// `openssl s_server` on free loopback ports, each with its files in a fresh
// temporary folder (TempDir).
//
// A server is started in the constructor and is accepting connections when
// the constructor returns (ok() tells; error() has the server's log when it is
// not). The destructor stops it by its process id (SIGTERM, then SIGKILL if it
// lingers), reaps it and removes the folder. Children get SIGKILL when the
// thread that started them dies, so a crashed test leaves no server behind.
//
// Certificates come from the "test-certs" fixture (tests/support/
// make-test-certs.sh) in PW_TEST_CERT_DIR: testCertFile("good") is
// ".../good.pem", testKeyFile("good") ".../good.key".

#include "TempDir.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

std::string testCertFile(const std::string &name);
std::string testKeyFile(const std::string &name);

// One child process, run from argv (argv[0] found on PATH), with standard
// input from /dev/null and its output into logFile.
class ServerProcess {
public:
    // Runs argv with standard output and error in logFile; passFd, when not
    // -1, reaches the child as its descriptor 3.
    ServerProcess(const std::vector<std::string> &argv, const std::string &logFile,
                  int passFd = -1);
    ~ServerProcess();  // stops the child by its pid
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    pid_t pid() const { return pid_; }
    // Waits until 127.0.0.1:port accepts a TCP connection on a socket that
    // this child holds (true). false when the child has ended, timeoutMs have
    // passed, or another process holds the port (the caller then tries
    // another).
    bool waitUntilAccepting(int port, int timeoutMs = 10000);
    void stop();

    // A loopback port that nothing listens on right now.
    static int freePort();

private:
    pid_t pid_ = -1;
};

// nginx with one server block that listens for http on httpPort() and for
// https on httpsPort(), both on 127.0.0.1, serving root() as its documents.
class NginxServer {
public:
    struct Config {
        std::string server;         // directives added inside the server block
        std::string http;           // directives added inside the http block
        std::string cert = "good";  // name of the test certificate to serve
    };
    NginxServer() : NginxServer(Config{}) {}
    explicit NginxServer(const Config &config);
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    bool ok() const { return ok_; }
    std::string error() const;  // the error log (why it did not start)
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // The document root (an empty folder at start): tests put files there.
    std::string root() const { return dir_.path() + "/www"; }
    void writeFile(const std::string &relative, const std::string &bytes) const {
        dir_.write("www/" + relative, bytes);
    }

    // The access log, one line per request:
    //   <connection serial> <request number on it> "<request line>" <status> <body bytes>
    std::vector<std::string> accessLog() const;
    // How many distinct connections have carried a request so far.
    int connectionsSeen() const;

private:
    TempDir dir_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    bool ok_ = false;
    std::unique_ptr<ServerProcess> process_;
};

// `openssl s_server -www` on 127.0.0.1:port() with a test certificate, plus
// any extra arguments (for example {"-tls1_2"}).
class OpensslServer {
public:
    explicit OpensslServer(const std::string &cert, const std::vector<std::string> &extra = {});
    OpensslServer(const OpensslServer &) = delete;
    OpensslServer &operator=(const OpensslServer &) = delete;

    bool ok() const { return ok_; }
    std::string error() const;  // its output so far
    int port() const { return port_; }

private:
    TempDir dir_;
    int port_ = 0;
    bool ok_ = false;
    std::unique_ptr<ServerProcess> process_;
};
