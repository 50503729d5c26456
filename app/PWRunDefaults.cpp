/*
 * Builds one run's settings by laying command line values over the stored ones, then sets debug
 * logging from the combined result.
 */
#include "PWRunDefaults.h"

#include "PWLog.h"
#include "PWOptions.h"
#include "PWSettings.h"

std::shared_ptr<PWRunDefaults> PWRunDefaults::forRun(std::shared_ptr<PWDefaults> stored,
                                                     const PWOptions &options,
                                                     const std::string &demoFeedURL) {
    auto run = std::make_shared<PWRunDefaults>(std::move(stored));
    // Presence is tested, not the value, so --no-titles (an optional holding false) still
    // overrides a stored true.
    if (options.seconds) run->setInteger(*options.seconds, PWSettings::kSeconds.key);
    if (options.titles) run->setBool(*options.titles, PWSettings::kShowTitles.key);
    if (options.debug) run->setBool(true, PWSettings::kDebug.key);
    // Read through run after the override, so either --debug or the stored setting can count.
    PWLogShowDebug(PWReadBool(*run, PWSettings::kDebug));
    const std::string &feed = demoFeedURL.empty() ? options.feed : demoFeedURL;
    if (!feed.empty()) run->setString(feed, PWSettings::kFeedURL.key);
    return run;
}
