#pragma once
// The process-wide list of trust anchors that TLS connections (nk_conn.h)
// check server certificates against. It is filled from PEM files, grows
// only, and lives until the process ends.

#include <cstddef>

// Reads every "CERTIFICATE" block of the PEM file at path and appends an
// anchor for each one that decodes (RSA or EC key). Returns the number of
// anchors now in the list (earlier loads included), or -1 with the reason in
// err (cut to errsize): "cannot open %s: %s" or "no certificates read from %s".
int nk_net_load_anchors(const char *path, char *err, size_t errsize);
