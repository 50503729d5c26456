#include "PWCacheFolder.h"

#include <cstdint>
#include <sys/stat.h>

#include "PWAtomicFile.h"

#include "PWCacheHome.h"
#include "PWModule.h"

std::string PWCacheFolder() { return PWUserCacheHome() + "/" + PWModule::kName; }

bool PWIsCacheFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           uint64_t(st.st_size) <= PWAtomicFile::kMaxReadBytes;
}

uint64_t PWCacheLimitBytes(long long mb) {
    // A value too large to count in bytes is no limit at all.
    constexpr uint64_t kMostMB = UINT64_MAX >> 20;
    uint64_t clamped = uint64_t(PWSettings::kCacheLimitMB.clamped(mb));
    return (clamped > kMostMB ? kMostMB : clamped) << 20;
}
