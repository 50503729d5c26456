/*
 * Checks the URL, changes the setting and reports success only once the store has synchronised.
 */
#include "PWStoreFeed.h"

#include <cstdio>

#include "PWDefaultsFile.h"
#include "PWModule.h"
#include "PWSaverView.h"
#include "PWSettings.h"
#include "ostrel-kit/NKHTTP.h"

int PWStoreFeed(const std::string &url) {
    std::string error;
    if (!url.empty() && !PWHTTP::checkURL(url, &error)) {
        fprintf(stderr, "perlwing-photos: %s\n", error.c_str());
        return 1;
    }
    PWDefaultsFile defaults(PWModule::kDomain);
    if (url.empty())
        defaults.removeValue(PWSettings::kFeedURL.key);
    else
        defaults.setString(url, PWSettings::kFeedURL.key);
    if (!defaults.synchronize()) return 1;  // the store has logged why
    // Read back through PWFeedURL, since url may be empty.
    printf("the feed is %s%s (stored in %s)\n", PWFeedURL(defaults).c_str(),
           url.empty() ? ", the built-in one" : "", defaults.path().c_str());
    // Output is buffered, so a failed write may show only at the flush.
    return fflush(stdout) == 0 ? 0 : 1;
}
