#include "PWRunDefaults.h"

#include "PWOptions.h"

std::shared_ptr<PWRunDefaults> PWRunDefaults::forRun(std::shared_ptr<PWDefaults> stored,
                                                     const PWOptions &options,
                                                     const std::string &demoFeedURL) {
    auto run = std::make_shared<PWRunDefaults>(std::move(stored));
    if (options.seconds) run->setInteger(*options.seconds, "Seconds");
    if (options.titles) run->setBool(*options.titles, "ShowTitles");
    if (options.debug) run->setBool(true, "Debug");
    const std::string &feed = demoFeedURL.empty() ? options.feed : demoFeedURL;
    if (!feed.empty()) run->setString(feed, "FeedURL");
    return run;
}
