#pragma once
// Kit-internal access to the process-wide trust-anchor list, for nk_conn.cpp
// (which hands it to each TLS engine) and for tests.

#include <bearssl.h>
#include <cstddef>

// A consistent view of the list: the first count anchors of list. Every byte
// it points to stays valid and unchanged for the life of the process, even
// when a later load grows the list (a grown list gets a new array; the old
// one is kept), so a handshake may go on reading a view taken before a load.
// capacity is the room of the current array (for tests of its growth).
struct nk_anchor_view {
    const br_x509_trust_anchor *list;
    size_t count;
    size_t capacity;
};

// Takes the view under the list's lock: waits while a load is running, so a
// connection never starts from a half-read file. Runs a deferred load first
// (nk_net_defer_anchors). When the list is empty because a deferred load
// failed, that load's text goes into err (cut to errsize); err is left alone
// otherwise.
nk_anchor_view nk_anchors_view(char *err = nullptr, size_t errsize = 0);

// True while a deferred load waits for its first view.
bool nk_anchors_deferred();

// The allocator of every byte a load makes (realloc's contract; a null
// pointer in is a fresh allocation). Only tests replace it, to make the n-th
// allocation fail; nullptr restores realloc. Set while no load runs.
using nk_anchors_realloc_fn = void *(*)(void *p, size_t size);
void nk_anchors_set_realloc(nk_anchors_realloc_fn fn);
