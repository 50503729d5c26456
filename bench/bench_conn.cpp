// TLS connections through nk_conn against curl (libcurl, OpenSSL), side by
// side against the same nginx on loopback:
//   Handshake/<client>/<server>   connect + full TLS handshake + close
//   Download/<client>/<server>    handshake, "GET /10m", 10 MB body, close
//
// Both clients run their full default set-up; the servers decide what is
// negotiated, so that both clients do the same work. Each server is one nginx
// with a certificate chain and a TLS setting:
//   <chain>            the server picks ECDHE with X25519 and AES-128-GCM
//                      (server preference: both clients get the same suite)
//   <chain>/chacha20   the same with ChaCha20-Poly1305
//   <chain>/stock      nginx's stock TLS setting: the client's preference wins,
//                      so the two clients negotiate different suites and curves
// <chain> is "ec-leaf-rsa-ca" (an EC P-256 server key from an RSA 2048
// authority), "rsa" (RSA 2048 throughout) or "ec" (EC P-256 throughout).
// After the run, every server's log shows what each client negotiated.
// Run with scripts/bench.sh conn.

#include "ostrel-kit/nk_anchors.h"
#include "ostrel-kit/nk_conn.h"

#include "ServerProcess.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_tls_server.h"

namespace {

constexpr size_t kBodySize = 10 * 1024 * 1024;
constexpr int kTimeoutMs = 30000;

const struct Server {
    const char *name;  // row name
    const char *cert;  // test certificate served by nginx
    const char *tls;   // TLS directives of the server block
} kServers[] = {
    {"ec-leaf-rsa-ca", "good", kServerPinsAES128GCM},
    {"rsa", "good-rsa", kServerPinsAES128GCM},
    {"ec", "good-ec-chain", kServerPinsAES128GCM},
    {"ec-leaf-rsa-ca/chacha20", "good", kServerPinsChaCha20},
    {"ec-leaf-rsa-ca/stock", "good", ""},
};

// One line per request: who asked (the User-Agent each client sends) and
// what was negotiated. A relative path is inside nginx's own folder.
const char kSuiteLog[] =
    "log_format suites '$http_user_agent $ssl_protocol $ssl_cipher $ssl_curve';\n";

std::map<std::string, std::unique_ptr<NginxServer>> &servers() {
    static std::map<std::string, std::unique_ptr<NginxServer>> s;
    return s;
}

const std::string &caFile() {
    static const std::string path = std::string(PW_TEST_CERT_DIR) + "/bench-anchors.pem";
    return path;
}

bool setUp() {
    std::string script = std::string(PW_SOURCE_DIR) + "/tests/support/make-test-certs.sh " +
                         PW_TEST_CERT_DIR + " >/dev/null";
    if (system(script.c_str()) != 0) return false;
    // Both authorities in one file, for both clients.
    std::string merge = "cat " + testCertFile("ca") + " " + testCertFile("ec-ca") + " >" + caFile();
    char err[256];
    if (system(merge.c_str()) != 0 || nk_net_load_anchors(caFile().c_str(), err, sizeof err) < 0) {
        fprintf(stderr, "anchors: %s\n", err);
        return false;
    }
    for (const auto &s : kServers) {
        NginxServer::Config config;
        config.cert = s.cert;
        config.http = kSuiteLog;
        config.server = std::string(s.tls) + "access_log suites.log suites;\n";
        auto server = std::make_unique<NginxServer>(config);
        if (!server->ok()) {
            fprintf(stderr, "nginx: %s\n", server->error().c_str());
            return false;
        }
        server->writeFile("10m", std::string(kBodySize, 'p'));
        servers()[s.name] = std::move(server);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
}

// Prints, for each server, each distinct "client protocol suite curve" line
// of its log with its count.
void printNegotiated() {
    printf("\nNegotiated (downloads; nginx's view):\n");
    for (const auto &s : kServers) {
        std::map<std::string, int> seen;
        std::ifstream in(servers()[s.name]->root() + "/../suites.log");
        for (std::string line; std::getline(in, line);) seen[line]++;
        for (const auto &[line, count] : seen)
            printf("  %-24s %-40s x%d\n", s.name, line.c_str(), count);
    }
}

// --- nk_conn ---

nk_conn *openTLS(benchmark::State &state, int port) {
    char err[256];
    nk_conn *c = nk_conn_open("localhost", port, 1, kTimeoutMs, err, sizeof err);
    if (c == nullptr) state.SkipWithError(err);
    return c;
}

void handshakeConn(benchmark::State &state, int port) {
    for (auto _ : state) {
        nk_conn *c = openTLS(state, port);
        if (c == nullptr) break;
        nk_conn_close(c);
    }
}

void downloadConn(benchmark::State &state, int port) {
    static const char kRequest[] =
        "GET /10m HTTP/1.1\r\nHost: localhost\r\nUser-Agent: nk_conn\r\nConnection: close\r\n\r\n";
    std::unique_ptr<char[]> buf(new char[65536]);
    for (auto _ : state) {
        nk_conn_ptr c(openTLS(state, port));
        if (!c) break;
        size_t total = 0;
        ssize_t n = -1;
        if (nk_conn_write(c.get(), kRequest, sizeof kRequest - 1) == 0 &&
            nk_conn_flush(c.get()) == 0)
            while ((n = nk_conn_read(c.get(), buf.get(), 65536)) > 0) total += size_t(n);
        if (n < 0 || total < kBodySize) {
            state.SkipWithError(nk_conn_error(c.get()));
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
}

// --- curl ---

size_t discard(char *, size_t size, size_t n, void *total) {
    *static_cast<size_t *>(total) += size * n;
    return size * n;
}

// A fresh handle for each transfer: no connection or session is reused.
bool curlRun(benchmark::State &state, int port, bool connectOnly) {
    std::string url = "https://localhost:" + std::to_string(port) + (connectOnly ? "/" : "/10m");
    CURL *h = curl_easy_init();
    size_t total = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile().c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "curl");
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, connectOnly ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &total);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK || (!connectOnly && total != kBodySize)) {
        state.SkipWithError(curl_easy_strerror(rc));
        return false;
    }
    return true;
}

void handshakeCurl(benchmark::State &state, int port) {
    for (auto _ : state)
        if (!curlRun(state, port, true)) break;
}

void downloadCurl(benchmark::State &state, int port) {
    for (auto _ : state)
        if (!curlRun(state, port, false)) break;
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
}

void registerPair(const std::string &what, const std::string &server,
                  void (*conn)(benchmark::State &, int), void (*curl)(benchmark::State &, int),
                  double minTime) {
    int port = servers()[server]->httpsPort();
    benchmark::RegisterBenchmark((what + "/nk_conn/" + server).c_str(),
                                 [conn, port](benchmark::State &s) { conn(s, port); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime);
    benchmark::RegisterBenchmark((what + "/curl/" + server).c_str(),
                                 [curl, port](benchmark::State &s) { curl(s, port); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime);
}

// The console output plus, at the end, each row's nk_conn time beside
// curl's and their ratio against the goal (median wall times when the rows
// were repeated).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            const std::string &name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                single_[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary(const std::vector<std::string> &rows) const {
        printf("\n%-40s %9s %9s  %s\n", "wall time, ms", "nk_conn", "curl", "ratio (goal)");
        for (const std::string &row : rows) {
            auto slash = row.find('/');
            std::string what = row.substr(0, slash), server = row.substr(slash + 1);
            double conn = time(what + "/nk_conn/" + server);
            double curl = time(what + "/curl/" + server);
            if (conn <= 0 || curl <= 0) continue;
            if (what == "Download")
                printf("%-40s %9.2f %9.2f  %.2fx throughput (>= 0.8x)\n", row.c_str(), conn, curl,
                       curl / conn);
            else
                printf("%-40s %9.2f %9.2f  %.2fx time (<= 1.5x)\n", row.c_str(), conn, curl,
                       conn / curl);
        }
    }

private:
    double time(const std::string &name) const {
        auto m = median_.find(name);
        if (m != median_.end()) return m->second;
        auto s = single_.find(name);
        return s != single_.end() ? s->second : 0;
    }
    std::map<std::string, double> median_, single_;
};

}  // namespace

int main(int argc, char **argv) {
    // Other work on the machine shifts wall times by tens of percent within a
    // run. By default every row is measured three times in random order and
    // the median reported, so that a burst of load does not land on one client
    // only; flags given on the command line come later and win.
    std::vector<char *> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=3";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (!setUp()) return 1;
    std::vector<std::string> rows;
    for (const char *s : {"ec-leaf-rsa-ca", "rsa", "ec", "ec-leaf-rsa-ca/stock"}) {
        registerPair("Handshake", s, handshakeConn, handshakeCurl, 0.5);
        rows.push_back(std::string("Handshake/") + s);
    }
    for (const char *s : {"ec-leaf-rsa-ca", "ec-leaf-rsa-ca/chacha20", "ec-leaf-rsa-ca/stock"}) {
        registerPair("Download", s, downloadConn, downloadCurl, 1.0);
        rows.push_back(std::string("Download/") + s);
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary(rows);
    printNegotiated();
    servers().clear();
    curl_global_cleanup();
    benchmark::Shutdown();
    return 0;
}
