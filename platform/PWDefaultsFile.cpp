#include "PWDefaultsFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PWCacheHome.h"
#include "PWLog.h"

namespace {

PWPropertyList fromDefault(const PWDefaultValue &value) {
    if (auto *i = std::get_if<long long>(&value)) return PWPropertyList(*i);
    if (auto *b = std::get_if<bool>(&value)) return PWPropertyList(*b);
    return PWPropertyList(std::get<std::string>(value));
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string &folder) {
    for (size_t at = 1; at <= folder.size(); at++) {
        if (at != folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The leading whole number of text, as an integer setting read from a
// string: optional spaces and sign, then digits; 0 when there are none.
// Saturates past the 64-bit range.
long long leadingNumber(const std::string &text) { return strtoll(text.c_str(), nullptr, 10); }

}  // namespace

std::string PWDefaultsFile::configFolder() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    std::string home = PWUserHome();
    std::string base =
        xdg && xdg[0] == '/' ? std::string(xdg) : (home == "/" ? "" : home) + "/.config";
    return base + "/perlwing-photos";
}

PWDefaultsFile::PWDefaultsFile(const std::string &domain)
    : PWDefaultsFile(domain, configFolder()) {}

PWDefaultsFile::PWDefaultsFile(const std::string &domain, const std::string &folder)
    : folder_(folder), path_(folder + "/" + domain + ".plist") {
    stored_ = readStored().value_or(PWPropertyList::Dictionary());
}

std::optional<PWPropertyList::Dictionary> PWDefaultsFile::readStored() {
    std::string error;
    bool missing = false;
    auto value = PWPropertyList::readFile(path_, &error, &missing);
    if (missing) {
        damage_.clear();
        return PWPropertyList::Dictionary();
    }
    std::string damage = !value                 ? error
                         : !value->dictionary() ? path_ + ": not a dictionary of settings"
                                                : "";
    if (damage.empty()) {
        damage_.clear();
        return *value->dictionary();
    }
    if (damage != damage_)
        PWLog(PWLogLevel::kWarning,
              "the settings file %s cannot be read (%s); it is left as it is and "
              "the settings read as empty",
              path_.c_str(), damage.c_str());
    damage_ = damage;
    return std::nullopt;
}

const PWPropertyList *PWDefaultsFile::lookup(const std::string &key) const {
    for (const auto *d : {&changed_, &stored_, &registered_}) {
        if (d == &stored_ && removed_.count(key)) continue;
        auto it = d->find(key);
        if (it != d->end()) return &it->second;
    }
    return nullptr;
}

void PWDefaultsFile::registerDefaults(const std::map<std::string, PWDefaultValue> &values) {
    for (const auto &[key, value] : values) registered_.insert_or_assign(key, fromDefault(value));
}

long long PWDefaultsFile::integerForKey(const std::string &key) {
    const PWPropertyList *v = lookup(key);
    if (!v) return 0;
    if (auto *i = v->integer()) return *i;
    if (auto *b = v->boolean()) return *b ? 1 : 0;
    if (auto *r = v->real())
        return *r >= 9.2e18 ? LLONG_MAX : *r <= -9.2e18 ? LLONG_MIN : (long long)*r;
    if (auto *s = v->string()) return leadingNumber(*s);
    return 0;
}

bool PWDefaultsFile::boolForKey(const std::string &key) {
    const PWPropertyList *v = lookup(key);
    if (!v) return false;
    if (auto *b = v->boolean()) return *b;
    if (auto *i = v->integer()) return *i != 0;
    if (auto *r = v->real()) return *r != 0;
    if (auto *s = v->string()) {
        if (s->empty()) return false;
        char c = (*s)[0];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<std::string> PWDefaultsFile::stringForKey(const std::string &key) {
    const PWPropertyList *v = lookup(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

void PWDefaultsFile::setInteger(long long value, const std::string &key) {
    change(key, PWPropertyList(value));
}

void PWDefaultsFile::setBool(bool value, const std::string &key) {
    change(key, PWPropertyList(value));
}

void PWDefaultsFile::setString(const std::string &value, const std::string &key) {
    change(key, PWPropertyList(value));
}

void PWDefaultsFile::change(const std::string &key, PWPropertyList value) {
    removed_.erase(key);
    changed_.insert_or_assign(key, std::move(value));
}

void PWDefaultsFile::removeValue(const std::string &key) {
    changed_.erase(key);
    removed_.insert(key);
}

bool PWDefaultsFile::synchronize() {
    if (changed_.empty() && removed_.empty()) {
        stored_ = readStored().value_or(PWPropertyList::Dictionary());
        return true;
    }
    if (!makeFolders(folder_)) {
        PWLog(PWLogLevel::kError, "cannot make the settings folder %s: %s", folder_.c_str(),
              strerror(errno));
        return false;
    }
    // The lock serialises read-merge-write between processes, so neither
    // loses the other's keys; readers need no lock (the rename is atomic).
    int lock = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0)
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
    std::optional<PWPropertyList::Dictionary> merged = readStored();
    if (!merged) {
        // Whatever the file holds beyond what could be read (every key, when
        // it does not parse at all) would be gone with the rewrite: the
        // user's file is worth more than this store.
        if (lock >= 0) close(lock);
        PWLog(PWLogLevel::kWarning,
              "the settings are not stored: the settings file %s cannot be read "
              "(%s), and storing would lose what it holds",
              path_.c_str(), damage_.c_str());
        stored_.clear();
        return false;
    }
    for (const auto &[key, value] : changed_) merged->insert_or_assign(key, value);
    for (const std::string &key : removed_) merged->erase(key);
    std::string error;
    bool ok = PWPropertyList(*merged).writeFile(path_, &error);
    if (lock >= 0) close(lock);  // releases the lock
    if (!ok) {
        PWLog(PWLogLevel::kError, "cannot store the settings: %s", error.c_str());
        return false;
    }
    stored_ = std::move(*merged);
    changed_.clear();
    removed_.clear();
    damage_.clear();
    return true;
}
