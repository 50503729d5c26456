#include "PWPhotoFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder, opened without following a link; closed with the object.
class Folder {
public:
    // *missing is set when there is no folder at all.
    Folder(const std::string &path, std::string *error, bool *missing) {
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            *missing = err == ENOENT;
            struct stat st;
            if (error && !*missing) {
                if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                    *error = path + " is a symbolic link, not a folder";
                else if (err == ENOTDIR)
                    *error = path + " is not a folder";
                else
                    *error = path + ": " + strerror(err);
            }
            return;
        }
        dir_ = fdopendir(fd);
        if (!dir_) {
            int err = errno;
            close(fd);
            *missing = false;
            if (error) *error = path + ": " + strerror(err);
        }
    }
    ~Folder() {
        if (dir_) closedir(dir_);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    explicit operator bool() const { return dir_ != nullptr; }
    int fd() const { return dirfd(dir_); }

    // Every entry whose name does not begin with "." (so neither "." nor
    // ".."), with its own status (a link's, not its target's); entries that
    // vanish while being looked at are left out.
    std::vector<std::pair<std::string, struct stat>> entries() {
        std::vector<std::pair<std::string, struct stat>> out;
        while (struct dirent *entry = readdir(dir_)) {
            if (entry->d_name[0] == '.') continue;
            struct stat st;
            if (fstatat(fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            out.emplace_back(entry->d_name, st);
        }
        return out;
    }

private:
    DIR *dir_ = nullptr;
};

bool earlier(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

bool PWPrunePhotos(const std::string &folder, const std::set<std::string> &keep,
                   std::string *error) {
    bool missing = false;
    Folder dir(folder, error, &missing);
    if (!dir) return missing;
    for (const auto &[name, st] : dir.entries()) {
        if (keep.count(name)) continue;
        // unlinkat without AT_REMOVEDIR never removes a folder, and removes a
        // link itself rather than what it points to.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) unlinkat(dir.fd(), name.c_str(), 0);
    }
    return true;
}

bool PWTrimPhotos(const std::vector<std::string> &folders, uint64_t limitBytes,
                  const std::set<std::string> &keep, std::string *error) {
    struct Photo {
        const Folder *folder;
        std::string name, path;
        uint64_t size;
        struct timespec modified;
    };
    std::vector<std::unique_ptr<Folder>> opened;
    std::vector<Photo> removable;
    uint64_t total = 0;
    bool whole = true;
    for (const std::string &path : folders) {
        bool missing = false;
        std::string why;
        auto dir = std::make_unique<Folder>(path, &why, &missing);
        if (!*dir) {
            if (!missing && whole && error) *error = why;
            whole = whole && missing;
            continue;
        }
        for (const auto &[name, st] : dir->entries()) {
            if (!S_ISREG(st.st_mode)) continue;
            total += uint64_t(st.st_size);
            std::string photo = path + "/" + name;
            if (!keep.count(photo))
                removable.push_back({dir.get(), name, photo, uint64_t(st.st_size), st.st_mtim});
        }
        opened.push_back(std::move(dir));
    }
    if (total <= limitBytes) return whole;
    std::sort(removable.begin(), removable.end(), [](const Photo &a, const Photo &b) {
        if (earlier(a.modified, b.modified)) return true;
        if (earlier(b.modified, a.modified)) return false;
        return a.path < b.path;
    });
    for (const Photo &photo : removable) {
        if (total <= limitBytes) break;
        // Another loader may have removed it first: it is gone all the same.
        if (unlinkat(photo.folder->fd(), photo.name.c_str(), 0) == 0 || errno == ENOENT)
            total -= photo.size;
    }
    return whole;
}
