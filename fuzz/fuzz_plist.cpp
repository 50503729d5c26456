// libFuzzer target for the property-list reader (PWPropertyList::fromXML),
// which reads the settings file and the cache's recent.plist. Every input
// must either be refused with a message, or give a value nested no deeper
// than kMaxNesting that the writer writes and the reader reads back as the
// same value (reals that are not numbers aside: NaN equals nothing). The
// reader must never take the process down, however deep or broken the text.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PWPropertyList.h"

namespace {

[[noreturn]] void fault(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz_plist: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The nesting of arrays and dictionaries, the outermost counting 1; whether
// every real in the value is a number.
int nesting(const PWPropertyList &v, bool *numbers) {
    int deepest = 0;
    if (const PWPropertyList::Array *a = v.array()) {
        for (const PWPropertyList &item : *a) deepest = std::max(deepest, nesting(item, numbers));
        return deepest + 1;
    }
    if (const PWPropertyList::Dictionary *d = v.dictionary()) {
        for (const auto &[key, item] : *d) deepest = std::max(deepest, nesting(item, numbers));
        return deepest + 1;
    }
    if (const double *r = v.real(); r && std::isnan(*r)) *numbers = false;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view xml(reinterpret_cast<const char *>(data), size);
    std::string error;
    std::optional<PWPropertyList> value = PWPropertyList::fromXML(xml, &error);
    if (!value) {
        if (error.empty()) fault("refused without a message", "");
        return 0;
    }
    bool numbers = true;
    int depth = nesting(*value, &numbers);
    if (depth > PWPropertyList::kMaxNesting) fault("nested too deeply", std::to_string(depth));
    std::string written = value->toXML();
    if (written.empty()) fault("a value read that cannot be written", "");
    std::optional<PWPropertyList> back = PWPropertyList::fromXML(written, &error);
    if (!back) fault("what was written does not read back", error + "\n" + written);
    if (numbers && !(*back == *value)) fault("read back as another value", written);
    return 0;
}
