/*
 * Picks a root certificate file and loads it into the HTTP client, logging the reason when that
 * fails.
 */
#include "PWTrustAnchors.h"

#include <sys/stat.h>

#include "PWLog.h"
#include "PWResourcePath.h"
#include "ostrel-kit/NKHTTP.h"

namespace {
const char kLocalAnchors[] = "/usr/local/etc/ssl/cert.pem";
}

std::string PWAnchorFile() {
    struct stat st;
    // stat tells only that the path exists; if loading it then fails, cacert.pem is not tried
    // instead.
    if (stat(kLocalAnchors, &st) == 0) return kLocalAnchors;
    return PWResourcePath("cacert.pem");
}

bool PWSetUpAnchors(const std::string &file) {
    std::string path = file.empty() ? PWAnchorFile() : file;
    std::string error;
    if (path.empty()) {
        error = std::string("no ") + kLocalAnchors + " and no cacert.pem beside the program";
    } else if (PWHTTP::setUpWithAnchors(path, &error)) {
        return true;
    }
    PWLog(PWLogLevel::kError, "no root certificates (%s)", error.c_str());
    return false;
}
