// ostrel-fetch: the kit's HTTP client on the command line.
//
//   ostrel-fetch [-i] [-X METHOD] [-H 'Name: value']... [-d BODY] [--stream]
//                [--timeout MS] [--cacert FILE] URL
//
// Fetches URL as the screen saver does (kept-alive connections, gzip,
// redirects) and writes the body to standard output as it arrives (a gzip
// body once decoded); with --stream it reads
// the answer line by line as it arrives and prints each line followed by a
// line feed. -i prints the status line and the header fields to standard
// error. -d sends BODY (and makes the method POST unless -X names one).
// --timeout is the stream's read time-out (default 30000 ms; whole exchanges
// always use the client's 30 s). The trust anchors come from --cacert, or
// from the default of default_anchor_file.h.
//
// Exit status 0 for any answer, whatever its status; 1 with the client's
// text on standard error when there is none; 2 for a usage error.

#include "ostrel-kit/NKHTTP.h"
#include "ostrel-kit/OstrelKit.h"

#include "default_anchor_file.h"
#include "int_option.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultTimeoutMs = 30000;

int usage() {
    fprintf(stderr,
            "usage: ostrel-fetch [-i] [-X METHOD] [-H 'Name: value']... [-d BODY] [--stream]\n"
            "                    [--timeout MS] [--cacert FILE] URL\n");
    return 2;
}

struct Options {
    bool include = false;
    bool stream = false;
    std::string method;
    PWHeaderFields headers;
    bool hasBody = false;
    std::string body;
    int timeoutMs = kDefaultTimeoutMs;
    std::string cacert;
    std::string url;
};

bool parseHeader(const std::string &text, PWHeaderFields *headers) {
    size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos) return false;
    size_t value = text.find_first_not_of(" \t", colon + 1);
    (*headers)[text.substr(0, colon)] = value == std::string::npos ? "" : text.substr(value);
    return true;
}

bool parseOptions(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string opt = argv[i];
        bool hasValue = i + 1 < argc;
        if (opt == "-i") {
            o->include = true;
        } else if (opt == "--stream") {
            o->stream = true;
        } else if (opt == "-X" && hasValue) {
            o->method = argv[++i];
        } else if (opt == "-H" && hasValue) {
            if (!parseHeader(argv[++i], &o->headers)) return false;
        } else if (opt == "-d" && hasValue) {
            o->hasBody = true;
            o->body = argv[++i];
        } else if (opt == "--timeout" && hasValue) {
            if (!parse_int_option(argv[++i], 1, kMaxTimeoutMs, &o->timeoutMs)) return false;
        } else if (opt == "--cacert" && hasValue) {
            o->cacert = argv[++i];
        } else if (opt.size() > 1 && opt[0] == '-') {
            return false;
        } else if (o->url.empty()) {
            o->url = opt;
        } else {
            return false;
        }
    }
    if (o->method.empty()) o->method = o->hasBody ? "POST" : "GET";
    return !o->url.empty();
}

bool writeOut(const void *bytes, size_t n) { return n == 0 || fwrite(bytes, 1, n, stdout) == n; }

int fetch(const Options &o, const std::vector<uint8_t> *body) {
    // The body goes out as it arrives: a large one is never held whole.
    bool written = true;
    auto sink = [&written](const uint8_t *bytes, size_t n) {
        written = writeOut(bytes, n);
        return written;
    };
    std::string error;
    auto r = PWHTTP::request(o.method, o.url, o.headers.empty() ? nullptr : &o.headers, body, sink,
                             &error);
    if (!written || fflush(stdout) != 0) {
        fprintf(stderr, "ostrel-fetch: standard output: %s\n", strerror(errno));
        return 1;
    }
    if (!r) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (o.include) {
        auto version = r->header(":version");
        fprintf(stderr, "%s %d\n", version ? version->c_str() : "HTTP/1.1", r->status());
        for (const auto &[name, value] : r->headers())
            if (name != ":version") fprintf(stderr, "%s: %s\n", name.c_str(), value.c_str());
        if (r->url() != o.url) fprintf(stderr, "(from %s)\n", r->url().c_str());
    }
    return 0;
}

int stream(const Options &o, const std::vector<uint8_t> *body) {
    std::string error;
    auto s = PWHTTP::stream(o.method, o.url, o.headers.empty() ? nullptr : &o.headers, body,
                            o.timeoutMs, &error);
    if (!s) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A stream keeps only the status of the answer's head.
    if (o.include) fprintf(stderr, "%d\n", s->status());
    while (auto line = s->readLine()) {
        if (!writeOut(line->data(), line->size()) || fputc('\n', stdout) == EOF ||
            fflush(stdout) != 0) {
            fprintf(stderr, "ostrel-fetch: standard output: %s\n", strerror(errno));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, &o)) return usage();

    PWHTTP::setProduct("OstrelKit", OstrelKit::version());
    // As the screen saver does: a failed load is reported, and https then
    // fails with the connection's own text, while http still works.
    std::string error;
    std::string cacert = o.cacert.empty() ? default_anchor_file() : o.cacert;
    if (!PWHTTP::setUpWithAnchors(cacert, &error)) fprintf(stderr, "%s\n", error.c_str());

    std::vector<uint8_t> body(o.body.begin(), o.body.end());
    const std::vector<uint8_t> *bodyArg = o.hasBody ? &body : nullptr;
    int status = o.stream ? stream(o, bodyArg) : fetch(o, bodyArg);
    PWHTTP::closeIdle();
    return status;
}
