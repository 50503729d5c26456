// libFuzzer target for PWJSON::parse. Every input must either be refused with
// one of the reader's messages, or give a value that the writer writes and
// the reader reads back: when every double in it is finite, the text read
// back must write to the very same bytes again.

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel-kit/NKJSON.h"

namespace {

// Finite, and not negative zero: "-0" reads back as the integer 0, whose text
// is "0".
bool writesStably(const PWJSONValue &v) {
    switch (v.kind()) {
        case PWJSONValue::Kind::real:
            return std::isfinite(v.doubleValue()) &&
                   !(v.doubleValue() == 0.0 && std::signbit(v.doubleValue()));
        case PWJSONValue::Kind::array:
            for (const PWJSONValue &e : v.elements())
                if (!writesStably(e)) return false;
            return true;
        case PWJSONValue::Kind::dictionary:
            for (const PWJSONMember &m : v.members())
                if (!writesStably(m.value)) return false;
            return true;
        default:
            return true;
    }
}

bool knownMessage(const std::string &m) {
    static const char *const kMessages[] = {"the text ends early",
                                            "too deep",
                                            "a bad number",
                                            "a string does not end",
                                            "a bad escape",
                                            "a bad \\u escape",
                                            "a string is not UTF-8",
                                            "an object key is not a string",
                                            "an object misses a colon",
                                            "an object is not closed",
                                            "an array is not closed",
                                            "text after the value",
                                            "not JSON"};
    for (const char *k : kMessages)
        if (m == k) return true;
    return m.rfind("unexpected '", 0) == 0 && m.back() == '\'';
}

[[noreturn]] void fault(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz_json: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    std::optional<PWJSONValue> value = PWJSON::parse(std::span<const uint8_t>(data, size), &error);
    if (!value) {
        if (!knownMessage(error)) fault("unknown message", error);
        return 0;
    }
    if (!error.empty()) fault("message written on success", error);

    std::vector<uint8_t> written = PWJSON::dataWithObject(*value);
    std::string text = PWJSON::stringify(*value);
    if (text.size() != written.size() || std::memcmp(text.data(), written.data(), text.size()) != 0)
        fault("stringify differs from dataWithObject", text);
    if (!writesStably(*value)) return 0;

    std::optional<PWJSONValue> back = PWJSON::parse(std::span<const uint8_t>(written), &error);
    if (!back) fault("written text is refused", error + ": " + text);
    if (PWJSON::dataWithObject(*back) != written) fault("written again differently", text);
    return 0;
}
