#pragma once
// The process-wide list of trust anchors that TLS connections (nk_conn.h)
// check server certificates against. It is filled from PEM files, grows
// only, and lives until the process ends.

#include <cstddef>

// Reads every "CERTIFICATE" block of the PEM file at path and appends an
// anchor for each one that decodes (RSA or EC key); other blocks are passed
// over, and certificates that do not decode are skipped. Returns the number
// of anchors now in the list (earlier loads included), or -1 with the reason
// in err (cut to errsize): "cannot open %s: %s", or "no certificates read
// from %s" when the list is still empty or the PEM decoder met a malformed
// block (reading stops there; anchors read before it stay).
//
// Any thread may call it. Loads are serialised, and a load never disturbs a
// handshake that is already running; a connection opened during a load waits
// for it to finish.
int nk_net_load_anchors(const char *path, char *err, size_t errsize);

// Names the PEM file at path to be loaded, as nk_net_load_anchors does, when
// a TLS connection first needs the anchors (nk_conn_open), so that a program
// that makes no TLS connection pays nothing for them. Only checks now that
// the file opens: 0, or -1 with "cannot open %s: %s". A later call before
// that connection replaces the path. A deferred load that fails is not tried
// again; TLS connections then fail with its text ("no certificates read from
// %s") while the list stays empty.
int nk_net_defer_anchors(const char *path, char *err, size_t errsize);
