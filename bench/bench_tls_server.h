#pragma once
// The nginx TLS settings the benchmarks serve with, shared so that every
// benchmark compares clients on the same negotiated suite.
//
// With ssl_prefer_server_ciphers the server, not the client, picks the suite
// and (OpenSSL) the key-exchange group, so our client and curl both get
// ECDHE-*-AES128-GCM-SHA256 over X25519. Left to the client, BearSSL's
// default order asks for ChaCha20-Poly1305 over P-256 first while curl asks
// for AES-GCM over X25519, and the figures would compare two different
// ciphers rather than two clients.

inline constexpr char kServerPinsAES128GCM[] =
    "ssl_prefer_server_ciphers on;\n"
    "ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256;\n"
    "ssl_ecdh_curve X25519:prime256v1;\n";

inline constexpr char kServerPinsChaCha20[] =
    "ssl_prefer_server_ciphers on;\n"
    "ssl_ciphers ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305;\n"
    "ssl_ecdh_curve X25519:prime256v1;\n";
