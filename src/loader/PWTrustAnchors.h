#pragma once
// The loader's trust anchors: the file the system's administrator keeps at
// /usr/local/etc/ssl/cert.pem when there is one, else the program's own
// cacert.pem (share/perlwing-photos/ beside bin/). Loaded into the HTTP client
// once per process.

#include <string>

// The anchor file to use, or "" when there is neither.
std::string PWAnchorFile();

// Loads the anchors of PWAnchorFile() (or of `file` when it is not empty).
// On failure logs "Perlwing Photos: no root certificates (...)" with the
// reason and returns false: requests over TLS then fail, and the loader runs
// from its cache.
bool PWSetUpAnchors(const std::string &file = "");
