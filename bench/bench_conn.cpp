// TLS connections through nk_conn against curl (libcurl, OpenSSL), side by
// side against the same nginx on loopback:
//   Handshake/<client>/<cert>   connect + full TLS handshake + close
//   Download/<client>/<cert>    handshake, "GET /10m", 10 MB body, close
// <cert> is the server's certificate chain: "ec-leaf-rsa-ca" (an EC P-256
// server key from an RSA 2048 authority), "rsa" (RSA 2048 throughout) and
// "ec" (EC P-256 throughout). Both clients run their full default set-up;
// only the server's certificate differs between rows.
// Run with scripts/bench.sh conn.

#include "nk_anchors.h"
#include "nk_conn.h"

#include "ServerProcess.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr size_t kBodySize = 10 * 1024 * 1024;
constexpr int kTimeoutMs = 30000;

const struct {
    const char *name;  // row name
    const char *cert;  // test certificate served by nginx
} kChains[] = {
    {"ec-leaf-rsa-ca", "good"},
    {"rsa", "good-rsa"},
    {"ec", "good-ec-chain"},
};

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
    for (const auto &chain : kChains) {
        NginxServer::Config config;
        config.cert = chain.cert;
        auto server = std::make_unique<NginxServer>(config);
        if (!server->ok()) {
            fprintf(stderr, "nginx: %s\n", server->error().c_str());
            return false;
        }
        server->writeFile("10m", std::string(kBodySize, 'p'));
        servers()[chain.name] = std::move(server);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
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
        "GET /10m HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    std::unique_ptr<char[]> buf(new char[65536]);
    for (auto _ : state) {
        nk_conn_ptr c(openTLS(state, port));
        if (!c) break;
        size_t total = 0;
        ssize_t n = -1;
        if (nk_conn_write(c.get(), kRequest, sizeof kRequest - 1) == 0 && nk_conn_flush(c.get()) == 0)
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

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp()) return 1;
    for (const auto &chain : kChains) {
        int port = servers()[chain.name]->httpsPort();
        std::string n = chain.name;
        benchmark::RegisterBenchmark(("Handshake/nk_conn/" + n).c_str(),
                                     [port](benchmark::State &s) { handshakeConn(s, port); })
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark(("Handshake/curl/" + n).c_str(),
                                     [port](benchmark::State &s) { handshakeCurl(s, port); })
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    int port = servers()["ec-leaf-rsa-ca"]->httpsPort();
    benchmark::RegisterBenchmark("Download/nk_conn/ec-leaf-rsa-ca",
                                 [port](benchmark::State &s) { downloadConn(s, port); })
        ->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("Download/curl/ec-leaf-rsa-ca",
                                 [port](benchmark::State &s) { downloadCurl(s, port); })
        ->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    servers().clear();
    curl_global_cleanup();
    benchmark::Shutdown();
    return 0;
}
