// The client's once-per-process services: the user agent and the trust
// anchors. Both are made by the first caller while later and concurrent
// callers wait for it; after that their results never change.

#include "NKHTTPIdentity.h"

#include <algorithm>
#include <atomic>

#include "NKMutex.h"
#include "ostrel-kit/NKHTTP.h"
#include "ostrel-kit/nk_anchors.h"

namespace {

// The product named in the user agent, as the program named itself; empty
// until it does (the agent then says "OstrelKit/0").
NKMutex g_productLock;
std::string g_productName NK_GUARDED_BY(g_productLock);
std::string g_productVersion NK_GUARDED_BY(g_productLock);

// Serialises anchor loading; `loaded` may then be read without it.
NKMutex g_anchorLock;
std::atomic<bool> loaded{false};  // true once the anchors were loaded successfully

}  // namespace

std::string nkhttp::make_user_agent(const std::string &name, const std::string &version) {
    std::string word = name.empty() ? "OstrelKit" : name;
    word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
    return word + "/" + (version.empty() ? "0" : version) + " (Macintosh; Intel Mac OS X 10.4)";
}

void PWHTTP::setProduct(const std::string &name, const std::string &version) {
    NKLock guard(g_productLock);
    g_productName = name;
    g_productVersion = version;
}

const std::string &PWHTTP::userAgent() {
    // A function-local static is made once, with concurrent callers waiting.
    static const std::string ua = [] {
        NKLock guard(g_productLock);
        return nkhttp::make_user_agent(g_productName, g_productVersion);
    }();
    return ua;
}

bool PWHTTP::setUpWithAnchors(const std::string &path, std::string *error) {
    if (loaded.load(std::memory_order_acquire)) return true;
    NKLock guard(g_anchorLock);
    if (loaded.load(std::memory_order_relaxed)) return true;
    char why[256];
    // Read by the first TLS connection: an http exchange, or a start from
    // the cache, does not wait for the anchors.
    if (nk_net_defer_anchors(path.c_str(), why, sizeof why) < 0) {
        if (error != nullptr) *error = why;
        return false;
    }
    loaded.store(true, std::memory_order_release);
    return true;
}
