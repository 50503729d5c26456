#include "PWCacheFolder.h"

#include <cstdint>
#include <sys/stat.h>

#include "PWAtomicFile.h"

#include "PWCacheHome.h"
#include "PWModule.h"

std::string PWCacheFolder() {
    return PWUserCacheHome() + "/" + PWModule::kName;
}

bool PWIsCacheFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           uint64_t(st.st_size) <= PWAtomicFile::kMaxReadBytes;
}
