/*
 * Carries one ok flag from writing through close to rename, so each failure after the temporary
 * file exists ends at the same unlink.
 */
#include "PWAtomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

bool PWWriteFileAtomically(const std::string &path, const void *bytes, size_t size) {
    size_t slash = path.rfind('/');
    // The same folder keeps both names on one file system, which rename needs.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-ended buffer.
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The file stays 0600, as mkstemp makes it: the cache is the user's own.
    const char *p = static_cast<const char *>(bytes);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // close can report a late write error, so it is checked before the rename.
    if (close(fd) != 0) ok = false;
    if (ok && rename(templ.data(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(templ.data());
    return ok;
}
