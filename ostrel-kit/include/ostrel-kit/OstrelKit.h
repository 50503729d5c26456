#pragma once
// OstrelKit, the network kit: an HTTP/1.1 client (NKHTTP), TCP and TLS
// connections (nk_conn, nk_anchors) and JSON (NKJSON).

namespace OstrelKit {
const char *version();
}
