// The HTTP client against the curl command, both fetching from one nginx on
// loopback, side by side in the same run:
//   Download10MB/<client>/<scheme>  a new connection (TLS handshake included
//                                   for https) and a 10 MB body
//   KeptAlive50/<client>            50 small GETs in a row on one kept-alive
//                                   connection; curl fetches all 50 URLs in
//                                   one invocation, so its process start is
//                                   paid once
//   PeakMemory10MB/<scheme>         peak resident memory added by one 10 MB
//                                   download, over the body size (child
//                                   process, so the figure is its own)
//   GzipBombRefused                 time and peak memory of refusing a body
//                                   that decodes to over 256 MiB
//   Process/<tool>/<row>            whole processes: ostrel-fetch against the
//                                   curl command, one download each

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ostrel-kit/NKHTTP.h"
#include "NKHTTPGzip.h"
#include "ServerProcess.h"
#include "ZerosGzip.h"
#include "bench_tls_server.h"

extern char **environ;

namespace {

constexpr size_t kBodySize = 10 * 1000 * 1000;
constexpr int kSmallRequests = 50;

std::unique_ptr<NginxServer> &nginx() {
    static std::unique_ptr<NginxServer> server;
    return server;
}

std::string url(bool tls, const std::string &path) {
    int port = tls ? nginx()->httpsPort() : nginx()->httpPort();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
}

bool setUp() {
    std::string script = std::string(PW_SOURCE_DIR) + "/tests/support/make-test-certs.sh " +
                         PW_TEST_CERT_DIR + " >/dev/null";
    if (system(script.c_str()) != 0) return false;
    std::string error;
    if (!PWHTTP::setUpWithAnchors(testCertFile("ca"), &error)) {
        fprintf(stderr, "anchors: %s\n", error.c_str());
        return false;
    }
    NginxServer::Config config;
    config.server = kServerPinsAES128GCM;
    nginx() = std::make_unique<NginxServer>(config);
    if (!nginx()->ok()) {
        fprintf(stderr, "nginx: %s\n", nginx()->error().c_str());
        return false;
    }
    std::string body(kBodySize, '\0');
    for (size_t i = 0; i < body.size(); i++) body[i] = char((i * 2654435761u) >> 13);
    nginx()->writeFile("10m.bin", body);
    nginx()->writeFile("small.txt", "a small answer\n");
    nginx()->writeFile("1k.bin", body.substr(0, 1024));
    return true;
}

// Runs a command (argv[0] found on PATH, or a path) with stdout to
// /dev/null; true when it exits 0.
bool runCommand(std::vector<std::string> argv) {
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The curl command with the test CA, stdout to /dev/null.
bool runCurl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"curl", "-s", "-f", "--cacert", testCertFile("ca")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv);
}

// Whole processes, side by side: ostrel-fetch against the curl command, each
// started fresh for one download with its body to /dev/null. "default
// anchors" runs both without naming a CA file (ostrel-fetch then has its
// default file to set up; curl its system bundle); "cacert" names the test
// CA for both.
struct ProcessRow {
    const char *name;
    const char *path;
    bool tls;
    bool cacert;
};
const ProcessRow kProcessRows[] = {
    {"1KB/http/default-anchors", "/1k.bin", false, false},
    {"10MB/http/default-anchors", "/10m.bin", false, false},
    {"10MB/https/cacert", "/10m.bin", true, true},
};

void processRow(benchmark::State &state, const ProcessRow &row, bool ours) {
    std::vector<std::string> argv;
    if (ours)
        argv = {std::string(PW_BINARY_DIR) + "/bin/ostrel-fetch"};
    else
        argv = {"curl", "-s", "-f"};
    if (row.cacert) argv.insert(argv.end(), {"--cacert", testCertFile("ca")});
    argv.push_back(url(row.tls, row.path));
    for (auto _ : state) {
        if (!runCommand(argv)) {
            state.SkipWithError((argv[0] + " failed").c_str());
            break;
        }
    }
}

void downloadOurs(benchmark::State &state, bool tls) {
    for (auto _ : state) {
        PWHTTP::closeIdle();  // a new connection each time, as curl makes
        std::string error;
        auto r = PWHTTP::get(url(tls, "/10m.bin"), &error);
        if (!r || r->body().size() != kBodySize) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
}

void downloadCurl(benchmark::State &state, bool tls) {
    for (auto _ : state) {
        if (!runCurl({url(tls, "/10m.bin")})) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
}

void keptAliveOurs(benchmark::State &state) {
    for (auto _ : state) {
        PWHTTP::closeIdle();
        for (int i = 0; i < kSmallRequests; i++) {
            auto r = PWHTTP::get(url(false, "/small.txt"));
            if (!r || r->status() != 200) {
                state.SkipWithError("request failed");
                return;
            }
        }
    }
}

void keptAliveCurl(benchmark::State &state) {
    std::vector<std::string> urls(kSmallRequests, url(false, "/small.txt"));
    for (auto _ : state) {
        if (!runCurl(urls)) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    double kib = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') kib = atof(line + n + 1);
    fclose(f);
    return kib * 1024;
}

// Runs work in a forked child whose memory peak is reset first
// (/proc/self/clear_refs, "5") and gives the bytes of resident memory the
// work added at its peak, or -1 when the work reports failure.
double peakAddedInChild(const std::function<bool()> &work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        malloc_trim(0);  // heap pages left resident by earlier rows would hide the growth
        int clear = open("/proc/self/clear_refs", O_WRONLY);
        if (clear < 0 || write(clear, "5", 1) != 1) _exit(1);
        close(clear);
        double before = statusBytes("VmRSS");
        double added = work() ? statusBytes("VmHWM") - before : -1;
        if (write(fds[1], &added, sizeof added) != sizeof added) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double added = -1;
    if (read(fds[0], &added, sizeof added) != sizeof added) added = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return added;
}

// Peak resident memory that one download adds.
void peakMemory(benchmark::State &state, bool tls) {
    double ratio = 0;
    for (auto _ : state) {
        double added = peakAddedInChild([tls] {
            PWHTTP::closeIdle();
            auto r = PWHTTP::get(url(tls, "/10m.bin"));
            return r && r->body().size() == kBodySize;
        });
        if (added < 0) {
            state.SkipWithError("download failed");
            break;
        }
        ratio = added / double(kBodySize);
    }
    state.counters["peak_over_body"] = ratio;
}

// Peak memory and time of refusing a gzip bomb (decoded size over 256 MiB);
// the goal is under 400 MB and a few seconds.
void gzipBombRefused(benchmark::State &state) {
    // 256 MiB and one byte of zeros.
    std::string bomb = zerosGzip((size_t(256) << 20) + 1);
    double peakMB = 0;
    for (auto _ : state) {
        double added = peakAddedInChild([&bomb] {
            auto out = nkhttp::gunzip(reinterpret_cast<const uint8_t *>(bomb.data()), bomb.size());
            return !out;
        });
        if (added < 0) {
            state.SkipWithError("the bomb was not refused");
            break;
        }
        peakMB = added / 1e6;
    }
    state.counters["peak_MB"] = peakMB;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp()) return 1;
    for (bool tls : {false, true}) {
        std::string scheme = tls ? "https" : "http";
        benchmark::RegisterBenchmark(("Download10MB/ours/" + scheme).c_str(),
                                     [tls](benchmark::State &s) { downloadOurs(s, tls); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("Download10MB/curl/" + scheme).c_str(),
                                     [tls](benchmark::State &s) { downloadCurl(s, tls); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    for (const ProcessRow &row : kProcessRows) {
        for (bool ours : {true, false})
            benchmark::RegisterBenchmark(
                (std::string("Process/") + (ours ? "ostrel-fetch/" : "curl/") + row.name).c_str(),
                [&row, ours](benchmark::State &s) { processRow(s, row, ours); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(2.0);
    }
    benchmark::RegisterBenchmark("KeptAlive50/ours", keptAliveOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("KeptAlive50/curl", keptAliveCurl)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    for (bool tls : {false, true})
        benchmark::RegisterBenchmark(
            (std::string("PeakMemory10MB/") + (tls ? "https" : "http")).c_str(),
            [tls](benchmark::State &s) { peakMemory(s, tls); })
            ->Iterations(1)
            ->UseRealTime();
    benchmark::RegisterBenchmark("GzipBombRefused", gzipBombRefused)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    PWHTTP::closeIdle();
    nginx().reset();
    benchmark::Shutdown();
    return 0;
}
