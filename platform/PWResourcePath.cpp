/*
 * Finds resources relative to the running executable through Linux's /proc, so the current
 * directory does not matter.
 */
#include "PWResourcePath.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

std::string PWResourcePath(const std::string &name) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    // readlink adds no terminating zero, so the length must come from its result.
    std::string dir(exe, size_t(n));
    dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));  // .../bin
    std::string path = dir + "/../share/perlwing-photos/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return path;
}
