#include "PWFeedFolder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PWAtomicFile.h"
#include "PWCacheHome.h"

namespace {

constexpr const char *kRecord = "feed-url";
constexpr const char *kLockName = ".lock";
// What the old layout held straight in the cache home.
constexpr const char *kOldFiles[] = {"planet.json", "recent.plist"};
// Leftovers of a folder being made or removed when a process died.
constexpr const char *kMaking = ".new-";
constexpr const char *kRemoving = ".gone-";
constexpr size_t kMaxRecordBytes = 64 << 10;

// A descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The cache home's exclusive lock, held for the object's life. A home where
// the lock file cannot be made (a read-only one) is used without it: nothing
// can be made or moved there anyway.
class HomeLock {
public:
    explicit HomeLock(const std::string &home)
        : fd_(::open((home + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                     0600)) {
        if (fd_.get() >= 0)
            while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {}
    }
    bool held() const { return fd_.get() >= 0; }

private:
    Fd fd_;  // closing it lets go of the lock
};

int openFolder(const std::string &path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isRealFolder(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool holdsRecord(const std::string &folder, const std::string &feed) {
    std::string recorded;
    return PWAtomicFile::read(folder + "/" + kRecord, &recorded, nullptr, kMaxRecordBytes) &&
           recorded == feed;
}

// The names in the folder open at fd, "." and ".." left out.
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    int copy = dup(fd);
    if (copy < 0) return names;
    DIR *dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return names;
    }
    rewinddir(dir);
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Removes what is not a folder inside the folder open at fd; true when the
// folder holds nothing else.
bool emptyFiles(int fd) {
    bool empty = true;
    for (const std::string &name : namesIn(fd)) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode) || unlinkat(fd, name.c_str(), 0) != 0) empty = false;
    }
    return empty;
}

// Removes a feed folder (or what was being made into one): its files, its
// photos/ and its files, and the folder itself; anything else stops it.
void removeFolder(const std::string &path) {
    Fd folder(openFolder(path));
    if (folder.get() < 0) return;
    Fd photos(openat(folder.get(), "photos", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (photos.get() >= 0 && emptyFiles(photos.get()))
        unlinkat(folder.get(), "photos", AT_REMOVEDIR);
    if (emptyFiles(folder.get())) rmdir(path.c_str());
}

// Whether the folder open at fd holds nothing but files (and, when photos is
// set, a "photos" folder that holds nothing but files).
bool holdsOnlyFiles(int fd, bool photos) {
    for (const std::string &name : namesIn(fd)) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (!photos || name != "photos") return false;
        Fd inner(openat(fd, "photos", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0 || !holdsOnlyFiles(inner.get(), false)) return false;
    }
    return true;
}

// Whether the feed folder's photos/ holds no photo (a file of a writer at
// work, named with a ".", is none).
bool holdsNoPhoto(const std::string &folder) {
    Fd photos(openFolder(folder + "/photos"));
    if (photos.get() < 0) return errno == ENOENT;
    for (const std::string &name : namesIn(photos.get()))
        if (name[0] != '.') return false;
    return true;
}

// Makes feed's folder at path: whole under a temporary name, then renamed
// into place. false and *error when it cannot.
bool makeFolder(const std::string &home, const std::string &path, const std::string &feed,
                std::string *error) {
    std::string temporary = home + "/" + kMaking + "XXXXXX";
    if (!mkdtemp(temporary.data())) {  // mode 0700
        if (error) *error = "cannot make a folder in " + home + ": " + strerror(errno);
        return false;
    }
    std::string why;
    bool made = PWAtomicFile::write(temporary + "/" + kRecord, feed, &why);
    if (made && mkdir((temporary + "/photos").c_str(), 0700) != 0) {
        why = "cannot make " + temporary + "/photos: " + strerror(errno);
        made = false;
    }
    if (made && rename(temporary.c_str(), path.c_str()) != 0) {
        why = "cannot make " + path + ": " + strerror(errno);
        made = false;
    }
    if (!made) {
        removeFolder(temporary);
        if (error) *error = why;
    }
    return made;
}

// The path of feed's folder in home, made when missing; "" and *error when
// no place is left or the folder cannot be made. The home lock is held.
std::string placeFor(const std::string &home, const std::string &feed, std::string *error) {
    for (int k = 0; k < PWFeedFolder::kPlaces; k++) {
        std::string path = home + "/" + PWFeedFolderName(feed, k);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                if (error) *error = path + ": " + strerror(errno);
                return "";
            }
            return makeFolder(home, path, feed, error) ? path : "";
        }
        // Another feed's folder, or something else standing in the way.
        if (S_ISDIR(st.st_mode) && holdsRecord(path, feed)) {
            mkdir((path + "/photos").c_str(), 0700);  // put back when it went missing
            return path;
        }
    }
    if (error)
        *error = "every place in " + home + " for the folder of " + feed + " is taken by another";
    return "";
}

// Moves the old layout's files from home into storedFeed's folder. A file
// the folder already holds is newer there, so the old one is dropped. Best
// effort: what fails now is tried again at the next start. The home lock is
// held.
void takeOver(const std::string &home, const std::string &storedFeed) {
    bool old = isRealFolder(home + "/photos");
    for (const char *name : kOldFiles) old = old || isFile(home + "/" + name);
    if (!old) return;
    std::string folder = placeFor(home, storedFeed, nullptr);
    if (folder.empty()) return;
    for (const char *name : kOldFiles) {
        std::string from = home + "/" + name, to = folder + "/" + name;
        if (!isFile(from)) continue;
        if (access(to.c_str(), F_OK) != 0)
            rename(from.c_str(), to.c_str());
        else
            unlink(from.c_str());
    }
    Fd from(openFolder(home + "/photos"));
    Fd to(openFolder(folder + "/photos"));
    if (from.get() < 0 || to.get() < 0) return;
    for (const std::string &name : namesIn(from.get())) {
        struct stat st;
        if (name[0] == '.' || fstatat(from.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // rename keeps the file's time: when it was last shown.
        if (faccessat(to.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
            renameat(from.get(), name.c_str(), to.get(), name.c_str());
        else
            unlinkat(from.get(), name.c_str(), 0);
    }
    rmdir((home + "/photos").c_str());  // stays while it holds anything else
}

}  // namespace

std::string PWFeedFolderName(const std::string &feed, int k) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char c : feed) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[48];
    if (k > 0)
        snprintf(name, sizeof name, "feed-%016" PRIx64 "-%d", hash, k);
    else
        snprintf(name, sizeof name, "feed-%016" PRIx64, hash);
    return name;
}

std::unique_ptr<PWFeedFolder> PWFeedFolder::open(const std::string &home, const std::string &feed,
                                                 const std::string &storedFeed,
                                                 std::string *error) {
    if (!PWMakePrivateFolders(home, error)) return nullptr;
    HomeLock lock(home);
    if (!storedFeed.empty()) takeOver(home, storedFeed);
    std::string path = placeFor(home, feed, error);
    if (path.empty()) return nullptr;
    // Locked while the home lock is still held, so the folder cannot be
    // removed between finding it and locking it.
    Fd fd(openFolder(path));
    if (fd.get() < 0) {
        if (error) *error = path + ": " + strerror(errno);
        return nullptr;
    }
    while (flock(fd.get(), LOCK_SH) != 0 && errno == EINTR) {}
    return std::unique_ptr<PWFeedFolder>(new PWFeedFolder(path, fd.release()));
}

PWFeedFolder::~PWFeedFolder() { close(fd_); }

std::vector<std::string> PWFeedFolders(const std::string &home) {
    std::vector<std::string> folders;
    Fd fd(openFolder(home));
    if (fd.get() < 0) return folders;
    for (const std::string &name : namesIn(fd.get()))
        if (name.rfind("feed-", 0) == 0 && isRealFolder(home + "/" + name))
            folders.push_back(home + "/" + name);
    return folders;
}

bool PWRemoveIdleFeedFolders(const std::string &home, std::string *error) {
    // Looked at without the lock first: most of the time nothing is idle,
    // and trimming then does not wait on other loaders.
    bool any = false;
    Fd fd(openFolder(home));
    if (fd.get() < 0) return true;
    std::vector<std::string> names = namesIn(fd.get());
    for (const std::string &name : names)
        any = any || name.rfind(kMaking, 0) == 0 || name.rfind(kRemoving, 0) == 0 ||
              (name.rfind("feed-", 0) == 0 && holdsNoPhoto(home + "/" + name));
    if (!any) return true;
    HomeLock lock(home);
    if (!lock.held()) {
        if (error) *error = "cannot lock " + home + "/" + kLockName + ": " + strerror(errno);
        return false;
    }
    for (const std::string &name : names) {
        std::string path = home + "/" + name;
        if (name.rfind(kMaking, 0) == 0 || name.rfind(kRemoving, 0) == 0) {
            // Every maker and remover holds the lock: these are a dead one's.
            removeFolder(path);
            continue;
        }
        if (name.rfind("feed-", 0) != 0 || !isRealFolder(path) || !holdsNoPhoto(path)) continue;
        Fd folder(openFolder(path));
        // In use, or holding something that is not the cache's (which keeps
        // the folder as it is).
        if (folder.get() < 0 || flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
            !holdsOnlyFiles(folder.get(), true))
            continue;
        // Out of the way first, so a crash half-way leaves no feed folder
        // without its record.
        std::string gone = home + "/" + kRemoving + name;
        if (rename(path.c_str(), gone.c_str()) == 0) removeFolder(gone);
    }
    return true;
}
