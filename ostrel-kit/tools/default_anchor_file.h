#pragma once
// The anchor file the kit's command-line tools load when --cacert names none:
// "/usr/local/etc/ssl/cert.pem" when it exists, else the copy of the system's
// CA bundle that the build installs beside the tools,
// share/perlwing-photos/cacert.pem next to the executable's bin/ folder (in
// the build tree and in an installation).

#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string default_anchor_file() {
    static const char kSystemFile[] = "/usr/local/etc/ssl/cert.pem";
    struct stat st;
    if (stat(kSystemFile, &st) == 0) return kSystemFile;
    std::string exe(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0) return "cacert.pem";
    exe.resize(size_t(n));
    std::string dir = exe.substr(0, exe.rfind('/'));     // .../bin
    std::string prefix = dir.substr(0, dir.rfind('/'));  // ...
    return prefix + "/share/perlwing-photos/cacert.pem";
}
