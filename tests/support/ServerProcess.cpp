#include "ServerProcess.h"

#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Tries to connect to 127.0.0.1:port once.
bool accepts(int port) {
    int fd = LoopbackServer::connectTo(port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The inode of the socket listening on 127.0.0.1:port (or on any address),
// from the kernel's table; 0 when none listens.
unsigned long listeningInode(int port) {
    FILE *f = fopen("/proc/net/tcp", "r");
    if (f == nullptr) return 0;
    char line[512];
    unsigned long found = 0;
    bool titles = true;  // the first line names the columns
    while (found == 0 && fgets(line, sizeof line, f) != nullptr) {
        if (titles) {
            titles = false;
            continue;
        }
        unsigned addr, localPort, state;
        unsigned long inode;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (sscanf(line, " %*d: %8X:%4X %*8X:%*4X %2X %*s %*s %*s %*u %*u %lu", &addr, &localPort,
                   &state, &inode) != 4)
            continue;
        // 0A is LISTEN; the address is in the kernel's (little-endian) order.
        if (state == 0x0A && int(localPort) == port && (addr == 0x0100007F || addr == 0))
            found = inode;
    }
    fclose(f);
    return found;
}

// Whether pid holds the socket that listens on the port. A port found free
// may be taken by another test before the server binds it; the server then
// fails to bind while the other's socket accepts, and a test would talk to
// the wrong peer. Only a port held by our own child counts.
bool childListensOn(pid_t pid, int port) {
    unsigned long inode = listeningInode(port);
    if (inode == 0) return false;
    std::string want = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code linkError;
        auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target.string() == want) return true;
    }
    return false;
}

// Port collisions (a free port taken before the server binds it) are rare;
// a server that fails to start is tried again on new ports this many times.
constexpr int kStartAttempts = 5;

}  // namespace

std::string testCertFile(const std::string &name) {
    return std::string(PW_TEST_CERT_DIR) + "/" + name + ".pem";
}

std::string testKeyFile(const std::string &name) {
    return std::string(PW_TEST_CERT_DIR) + "/" + name + ".key";
}

// --- ServerProcess ---

ServerProcess::ServerProcess(const std::vector<std::string> &argv, const std::string &logFile,
                             int passFd) {
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls are allowed in a threaded program.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        if (passFd >= 0) dup2(passFd, 3);  // the copy is not closed on exec
        execvp(args[0], args.data());
        _exit(127);
    }
    close(log);
    close(null);
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; i++) {  // up to 2 s for a clean exit
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool ServerProcess::waitUntilAccepting(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // Accepting, and on a socket of our own child: another process may
        // hold the port, and the child then never gets it.
        if (accepts(port)) return childListensOn(pid_, port);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int ServerProcess::freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// --- NginxServer ---

NginxServer::NginxServer(const Config &config) {
    const std::string &d = dir_.path();
    std::filesystem::create_directories(d + "/www");
    for (int attempt = 0; attempt < kStartAttempts && !ok_; attempt++) {
        httpPort_ = ServerProcess::freePort();
        do httpsPort_ = ServerProcess::freePort();
        while (httpsPort_ == httpPort_);
        // One process (no master): it runs as the test's user, needs no
        // privileges, and stops with its own pid.
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << d << "/nginx.pid;\n"
             << "error_log " << d << "/error.log warn;\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n"
             << "  log_format pwtest '$connection $connection_requests \"$request\" $status "
                "$body_bytes_sent';\n"
             << "  access_log " << d << "/access.log pwtest;\n"
             << "  client_body_temp_path " << d << "/body;\n"
             << "  proxy_temp_path " << d << "/proxy;\n"
             << "  fastcgi_temp_path " << d << "/fastcgi;\n"
             << "  uwsgi_temp_path " << d << "/uwsgi;\n"
             << "  scgi_temp_path " << d << "/scgi;\n"
             << "  default_type application/octet-stream;\n"
             << "  types { text/html html; text/plain txt; application/json json; "
                "image/jpeg jpg; }\n"
             << config.http << "\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << httpPort_ << ";\n"
             << "    listen 127.0.0.1:" << httpsPort_ << " ssl;\n"
             << "    server_name localhost;\n"
             << "    ssl_certificate " << testCertFile(config.cert) << ";\n"
             << "    ssl_certificate_key " << testKeyFile(config.cert) << ";\n"
             << "    root " << d << "/www;\n"
             << config.server << "\n"
             << "  }\n}\n";
        dir_.write("nginx.conf", conf.str());
        process_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf", "-e",
                                     d + "/error.log"},
            d + "/output.log");
        ok_ = process_->waitUntilAccepting(httpPort_) && process_->waitUntilAccepting(httpsPort_);
        if (!ok_) process_.reset();
    }
}

std::string NginxServer::error() const { return dir_.read("error.log") + dir_.read("output.log"); }

std::vector<std::string> NginxServer::accessLog() const {
    std::vector<std::string> lines;
    std::istringstream in(dir_.read("access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int NginxServer::connectionsSeen() const {
    std::set<std::string> serials;
    for (const auto &line : accessLog()) serials.insert(line.substr(0, line.find(' ')));
    return int(serials.size());
}

// --- OpensslServer ---

OpensslServer::OpensslServer(const std::string &cert, const std::vector<std::string> &extra) {
    for (int attempt = 0; attempt < kStartAttempts && !ok_; attempt++) {
        port_ = ServerProcess::freePort();
        std::vector<std::string> argv = {
            "openssl", "s_server",         "-accept", "127.0.0.1:" + std::to_string(port_),
            "-cert",   testCertFile(cert), "-key",    testKeyFile(cert),
            "-www"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ServerProcess>(argv, dir_.path() + "/output.log");
        ok_ = process_->waitUntilAccepting(port_);
        if (!ok_) process_.reset();
    }
}

std::string OpensslServer::error() const { return dir_.read("output.log"); }
