// The idle-connection pool.
//
// After a complete, reusable exchange the connection is parked here under its
// key ("scheme://host:port"), so the next exchange with the same scheme, host
// and port skips the TCP and TLS set-up. The pool is a small array ordered
// oldest parked first: parking appends (closing the oldest when all 8 places
// are taken) and taking scans from the newest, so the connection most likely
// still open on the server's side is used first. Age is checked only when a
// connection is taken: any entry parked more than 20 seconds ago is closed
// then, whatever its key, since servers close idle connections on their own
// clock and a stale one would only cost a failed first attempt.
//
// One mutex guards the array and its count. It is held only inside the three
// functions below, never while writing, reading or opening; closing a stale
// or evicted connection happens under it.

#include "NKHTTPPool.h"

#include <cstdio>
#include <cstring>

#include "NKMutex.h"
#include "ostrel-kit/nk_conn.h"

namespace nkhttp {
namespace {

constexpr int kPoolSize = 8;
constexpr time_t kMaxIdleSeconds = 20;

struct idle_conn {
    nk_conn *c;     // owned; nullptr marks an entry taken or closed in a scan
    char key[300];  // the key of the target it was opened for
    time_t when;    // wall-clock seconds at which it was parked
};

NKMutex g_lock;
idle_conn g_idle[kPoolSize] NK_GUARDED_BY(g_lock);  // oldest first
int g_nidle NK_GUARDED_BY(g_lock) = 0;              // entries in use

time_t system_clock() { return time(nullptr); }
pool_clock g_clock = system_clock;  // replaced only by tests, between exchanges

}  // namespace

nk_conn *take_idle(const char *key) {
    time_t now = g_clock();
    nk_conn *taken = nullptr;
    NKLock guard(g_lock);
    for (int i = g_nidle - 1; i >= 0; i--) {
        idle_conn &e = g_idle[i];
        if (now - e.when > kMaxIdleSeconds) {
            nk_conn_close(e.c);
            e.c = nullptr;
        } else if (taken == nullptr && strcmp(e.key, key) == 0) {
            taken = e.c;
            e.c = nullptr;
        }
    }
    int n = 0;
    for (int i = 0; i < g_nidle; i++)
        if (g_idle[i].c != nullptr) g_idle[n++] = g_idle[i];
    g_nidle = n;
    return taken;
}

void put_idle(nk_conn *c, const char *key) {
    time_t now = g_clock();
    NKLock guard(g_lock);
    if (g_nidle == kPoolSize) {
        nk_conn_close(g_idle[0].c);
        memmove(&g_idle[0], &g_idle[1], sizeof g_idle[0] * (kPoolSize - 1));
        g_nidle--;
    }
    idle_conn &e = g_idle[g_nidle++];
    e.c = c;
    snprintf(e.key, sizeof e.key, "%s", key);
    e.when = now;
}

void close_idle() {
    NKLock guard(g_lock);
    for (int i = 0; i < g_nidle; i++) nk_conn_close(g_idle[i].c);
    g_nidle = 0;
}

void set_pool_clock(pool_clock clock) { g_clock = clock ? clock : system_clock; }

}  // namespace nkhttp
