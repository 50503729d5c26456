#pragma once
// The module's settings: every key the saver reads from its defaults store
// (PWDefaults.h), with its type, the value registered for it and the range
// it is read within. The view, the configuration sheet, the loader's cache
// limit, the command line (--seconds and --help) and registration take their
// keys and numbers from here; the XScreenSaver settings page
// (resources/perlwing-photos.xml) and the manual page are held to them by
// PWSettingsTest.
//
// An integer stored outside its range is read as the nearest end of it (the
// sheet's slider shows it there too). A setting that is not registered
// reads as the store's 0, NO or nothing while the user has stored none.

#include <climits>

class PWDefaults;

enum class PWSettingType { kInteger, kBool, kString };

struct PWSetting {
    const char *key;
    PWSettingType type;
    bool registered;      // PWRegisterDefaults registers byDefault for it
    long long byDefault;  // an integer's value; a boolean's 0 (NO) or 1 (YES); unused for a string
    long long min, max;   // an integer's range, both ends included; unused otherwise

    // v read within the range: the nearest end when outside it.
    constexpr long long clamped(long long v) const { return v < min ? min : v > max ? max : v; }
};

namespace PWSettings {
using T = PWSettingType;
// The seconds each photo is shown: the sheet's slider and --seconds.
inline constexpr PWSetting kSeconds{"Seconds", T::kInteger, true, 12, 5, 30};
// Whether the captions (the bird's name, the date, the site) are shown.
inline constexpr PWSetting kShowTitles{"ShowTitles", T::kBool, true, 1, 0, 1};
// Frame statistics and a log line for each slide.
inline constexpr PWSetting kDebug{"Debug", T::kBool, false, 0, 0, 1};
// The Planet feed the saver shows; missing or empty means the built-in feed
// (kPWDefaultFeedURL, PWSaverView.h, chosen at build time).
inline constexpr PWSetting kFeedURL{"FeedURL", T::kString, false, 0, 0, 0};
// MiB (1,048,576 bytes) the photos of every feed in the cache may hold
// (PWCacheFolder.h); less than 50 counts as 50.
inline constexpr PWSetting kCacheLimitMB{"CacheLimitMB", T::kInteger, true, 1024, 50, LLONG_MAX};

// Every setting, for registration and the checks of the pages that show them.
inline constexpr const PWSetting *kAll[] = {&kSeconds, &kShowTitles, &kDebug, &kFeedURL,
                                            &kCacheLimitMB};
}  // namespace PWSettings

// Registers the value of every registered setting ("Seconds" 12,
// "ShowTitles" YES, "CacheLimitMB" 1024): what reads while the user has
// stored none.
void PWRegisterDefaults(PWDefaults &defaults);
