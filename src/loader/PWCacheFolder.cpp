#include "PWCacheFolder.h"

#include "PWCacheHome.h"
#include "PWModule.h"

std::string PWCacheFolder() {
    return PWUserCacheHome() + "/" + PWModule::kName;
}
