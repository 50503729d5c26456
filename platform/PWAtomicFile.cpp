#include "PWAtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void fail(std::string *error, const char *what, const std::string &path, int err) {
    if (error) *error = std::string(what) + " " + path + ": " + strerror(err);
}

bool writeAll(int fd, std::string_view bytes) {
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// The folder part of path ("." when it has none).
std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "64 MiB", or the byte count when it is not a whole number of MiB.
std::string sizeText(size_t bytes) {
    if (bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Makes the temporary file beside path, ".<name>.XXXXXX<suffix>"; its
// descriptor, or -1 with *error and errno.
int makeTemporary(const std::string &path, const std::string &suffix, std::string *temp,
                  std::string *error) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        if (error) *error = "cannot write " + path + ": not a file name";
        errno = EINVAL;
        return -1;
    }
    *temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + name +
            ".XXXXXX" + suffix;
    int fd = mkostemps(temp->data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        fail(error, "cannot write", path, err);
        errno = err;
    }
    return fd;
}

// Gives the written temporary file (open as fd, which this closes) the
// destination's permission bits, flushes it and renames it over path; on
// failure removes it and answers false with *error and errno.
bool commit(int fd, const std::string &temp, const std::string &path, std::string *error) {
    struct stat old;
    mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    // fsync before rename: without it a crash can leave the new name on an
    // empty file on file systems that delay data writes.
    bool ok = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        fail(error, "cannot write", path, err);
        errno = err;
        return false;
    }
    // Make the rename itself durable; a folder that cannot be synced (some
    // file systems refuse) does not undo a write that has already happened.
    int dir = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

bool PWAtomicFile::write(const std::string &path, std::string_view bytes, std::string *error) {
    std::string temp;
    int fd = makeTemporary(path, "", &temp, error);
    if (fd < 0) return false;
    if (!writeAll(fd, bytes)) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        fail(error, "cannot write", path, err);
        errno = err;
        return false;
    }
    return commit(fd, temp, path, error);
}

bool PWAtomicFile::writeWith(const std::string &path, const std::string &suffix, const Filler &fill,
                             std::string *error) {
    std::string temp;
    int fd = makeTemporary(path, suffix, &temp, error);
    if (fd < 0) return false;
    close(fd);
    std::string fillError;
    if (!fill(temp, &fillError)) {
        unlink(temp.c_str());
        if (error) *error = fillError;
        return false;
    }
    // Opened again by name: the writer may have put a new file there.
    fd = open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        unlink(temp.c_str());
        fail(error, "cannot write", path, err);
        errno = err;
        return false;
    }
    return commit(fd, temp, path, error);
}

int PWAtomicFile::openRegular(const std::string &path, size_t maxBytes, std::string *error) {
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer,
    // for ever; on a regular file it changes nothing.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        fail(error, "cannot read", path, err);
        errno = err;
        return -1;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
        fail(error, "cannot read", path, err);
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        if (error) *error = "cannot read " + path + ": not a regular file";
    } else if (uint64_t(st.st_size) > maxBytes) {
        err = EFBIG;
        if (error) *error = "cannot read " + path + ": larger than " + sizeText(maxBytes);
    }
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool PWAtomicFile::read(const std::string &path, std::string *bytes, std::string *error,
                        size_t maxBytes) {
    int fd = openRegular(path, maxBytes, error);
    if (fd < 0) return false;
    std::string out;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            fail(error, "cannot read", path, err);
            errno = err;
            return false;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the limit too.
        if (out.size() + size_t(n) > maxBytes) {
            close(fd);
            if (error) *error = "cannot read " + path + ": larger than " + sizeText(maxBytes);
            errno = EFBIG;
            return false;
        }
        out.append(buffer, size_t(n));
    }
    close(fd);
    *bytes = std::move(out);
    return true;
}
