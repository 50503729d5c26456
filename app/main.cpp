// perlwing-photos: the screen saver's executable. Reads the command line and
// runs what it asks for.
#include <cstdio>
#include <malloc.h>
#include <string>

#include "PWCheckFeed.h"
#include "PWConfigure.h"
#include "PWDefaultsFile.h"
#include "PWHost.h"
#include "PWWaylandHost.h"
#include "PWMakeSlideTool.h"
#include "PWModule.h"
#include "PWOptions.h"
#include "PWSaverView.h"
#include "PWSnapshot.h"
#include "PWStoreFeed.h"
#include "ostrel-kit/NKHTTP.h"

int main(int argc, char **argv) {
    PWHTTP::setProduct(PWModule::kName, PWModule::version());
    std::string error;
    auto options = PWParseOptions(argc, argv, &error);
    if (!options) {
        fprintf(stderr, "perlwing-photos: %s\nTry 'perlwing-photos --help'.\n", error.c_str());
        return 2;
    }
    switch (options->command) {
        case PWOptions::Command::kHelp:
            fputs(PWUsage(), stdout);
            return 0;
        case PWOptions::Command::kVersion:
            printf("%s %s\n", PWModule::kName, PWModule::version());
            return 0;
        case PWOptions::Command::kMakeSlide:
            return PWMakeSlideTool(*options);
        case PWOptions::Command::kConfigure:
            return PWConfigure();
        case PWOptions::Command::kCheckFeed:
            if (options->feedURL.empty()) {
                PWDefaultsFile defaults(PWModule::kDomain);
                return PWCheckFeed(PWFeedURL(defaults));
            }
            return PWCheckFeed(options->feedURL);
        case PWOptions::Command::kSnapshot:
            return PWSnapshot(*options);
        case PWOptions::Command::kStoreFeed:
            return PWStoreFeed(options->feedURL);
        case PWOptions::Command::kSaver:
            break;
    }
    // A saver runs for hours, decoding a photo of tens of megabytes every
    // few seconds. glibc raises its mmap threshold to the largest block freed
    // so far, after which such blocks come from the heap and stay resident
    // after they are freed; a fixed threshold gives each one back at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    return PWUsesWayland(*options) ? PWRunWaylandHost(*options) : PWRunHost(*options);
}
