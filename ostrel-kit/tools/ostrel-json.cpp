// ostrel-json [FILE]: reads JSON from FILE or standard input and prints it
// compact with sorted keys (PWJSON::stringify) and a newline, exit status 0;
// or prints the reader's message on standard error, exit status 1.
// Usage errors exit with status 2.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel-kit/NKJSON.h"

static bool read_all(FILE *f, std::vector<uint8_t> &bytes) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    return !std::ferror(f);
}

int main(int argc, char **argv) {
    if (argc > 2 ||
        (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")))) {
        std::fprintf(stderr, "usage: ostrel-json [FILE]\n");
        return 2;
    }
    const char *name = argc == 2 ? argv[1] : nullptr;
    FILE *f = name ? std::fopen(name, "rb") : stdin;
    if (!f) {
        std::fprintf(stderr, "ostrel-json: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> bytes;
    bool ok = read_all(f, bytes);
    int readError = errno;
    if (name) std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "ostrel-json: cannot read %s: %s\n", name ? name : "standard input",
                     std::strerror(readError));
        return 1;
    }

    std::string error;
    std::optional<PWJSONValue> value = PWJSON::parse(std::span<const uint8_t>(bytes), &error);
    if (!value) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string text = PWJSON::stringify(*value);
    text.push_back('\n');
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "ostrel-json: cannot write: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
