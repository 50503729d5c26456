// ostrel-connect: the kit's connection layer on the command line, in the
// manner of `openssl s_client -quiet`. It shows, in the kit's own words, why
// a connection or a site's TLS fails.
//
//   ostrel-connect [--tls] [--cacert FILE] [--timeout MS] HOST PORT
//
// Opens the connection, writes all of standard input to it and flushes it,
// then copies the connection to standard output until the peer ends the
// data. Exit status 0 on a clean end; on any failure the connection's text
// goes to standard error and the status is 1.

#include "ostrel-kit/nk_anchors.h"
#include "ostrel-kit/nk_conn.h"

#include "default_anchor_file.h"
#include "int_option.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int kDefaultTimeoutMs = 30000;

int usage() {
    fprintf(stderr, "usage: ostrel-connect [--tls] [--cacert FILE] [--timeout MS] HOST PORT\n");
    return 2;
}

bool writeOut(const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Standard input to the connection, then a flush.
bool sendInput(nk_conn *c) {
    char buf[16384];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fprintf(stderr, "ostrel-connect: standard input: %s\n", strerror(errno));
            return false;
        }
        if (n == 0) break;
        if (nk_conn_write(c, buf, size_t(n)) != 0) {
            fprintf(stderr, "%s\n", nk_conn_error(c));
            return false;
        }
    }
    if (nk_conn_flush(c) != 0) {
        fprintf(stderr, "%s\n", nk_conn_error(c));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    bool tls = false;
    std::string cacert;
    int timeoutMs = kDefaultTimeoutMs;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string opt = argv[i];
        if (opt == "--tls") {
            tls = true;
        } else if (opt == "--cacert" && i + 1 < argc) {
            cacert = argv[++i];
        } else if (opt == "--timeout" && i + 1 < argc) {
            if (!parse_int_option(argv[++i], 1, kMaxTimeoutMs, &timeoutMs)) return usage();
        } else {
            return usage();
        }
    }
    int port;
    if (argc - i != 2 || !parse_int_option(argv[i + 1], 1, 65535, &port)) return usage();
    const char *host = argv[i];

    if (tls) {
        // As the screen saver does: a failed load is reported and the
        // connection then says that no anchors are loaded.
        if (cacert.empty()) cacert = default_anchor_file();
        char err[256];
        if (nk_net_load_anchors(cacert.c_str(), err, sizeof err) < 0) fprintf(stderr, "%s\n", err);
    }

    char err[256];
    nk_conn_ptr c(nk_conn_open(host, port, tls, timeoutMs, err, sizeof err));
    if (!c) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    if (!sendInput(c.get())) return 1;
    char buf[16384];
    for (;;) {
        ssize_t n = nk_conn_read(c.get(), buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            fprintf(stderr, "%s\n", nk_conn_error(c.get()));
            return 1;
        }
        if (!writeOut(buf, size_t(n))) {
            fprintf(stderr, "ostrel-connect: standard output: %s\n", strerror(errno));
            return 1;
        }
    }
}
