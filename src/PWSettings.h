#pragma once
// The module's settings: every key the saver reads from its defaults store
// (PWDefaults.h), with its type, the value registered for it and the range
// it is read within, one row each. The rows are the only place these numbers
// are written in code: the view, the configuration sheet (its slider's ends),
// the loader's cache limit, the command line (--seconds, its error and
// --help) and registration take them from here. The XScreenSaver settings
// page (resources/perlwing-photos.xml) and the manual page are written by
// hand and held to the rows by PWSettingsTest.
//
// A setting is read through PWReadInteger, PWReadBool or PWReadString, never
// straight from the store: an integer stored outside its range reads as the
// nearest end of it, wherever it is read. A setting that is not registered
// reads as the store's 0, NO or nothing while the user has stored none.

#include <climits>
#include <string>

class PWDefaults;

enum class PWSettingType { kInteger, kBool, kString };

struct PWSetting {
    const char *key = nullptr;
    PWSettingType type = PWSettingType::kInteger;
    bool registered = false;  // PWRegisterDefaults registers byDefault for it
    // An integer's value; a boolean's 0 (NO) or 1 (YES); unused for a string.
    long long byDefault = 0;
    // An integer's range, both ends included (max LLONG_MAX: no upper end);
    // unused otherwise.
    long long min = 0;
    long long max = 0;

    // v within the range: the nearest end when outside it.
    constexpr long long clamped(long long v) const { return v < min ? min : v > max ? max : v; }
};

namespace PWSettings {
using T = PWSettingType;
// The seconds each photo is shown: the sheet's slider and --seconds.
inline constexpr PWSetting kSeconds{.key = "Seconds",
                                    .type = T::kInteger,
                                    .registered = true,
                                    .byDefault = 12,
                                    .min = 5,
                                    .max = 30};
// Whether the captions (the bird's name, the date, the site) are shown.
inline constexpr PWSetting kShowTitles{
    .key = "ShowTitles", .type = T::kBool, .registered = true, .byDefault = 1};
// Frame statistics and a log line for each slide.
inline constexpr PWSetting kDebug{.key = "Debug", .type = T::kBool};
// The Planet feed the saver shows; missing or empty means the built-in feed
// (kPWDefaultFeedURL, PWSaverView.h, chosen at build time).
inline constexpr PWSetting kFeedURL{.key = "FeedURL", .type = T::kString};
// MiB (1,048,576 bytes) the photos of every feed in the cache may hold
// (PWCacheFolder.h).
inline constexpr PWSetting kCacheLimitMB{.key = "CacheLimitMB",
                                         .type = T::kInteger,
                                         .registered = true,
                                         .byDefault = 1024,
                                         .min = 50,
                                         .max = LLONG_MAX};

// Every setting, for registration and the checks of the pages that show them.
inline constexpr const PWSetting *kAll[] = {&kSeconds, &kShowTitles, &kDebug, &kFeedURL,
                                            &kCacheLimitMB};

// A row whose registered value lies outside its own range would be read as
// another value than the one registered.
static_assert(
    [] {
        for (const PWSetting *s : kAll) {
            if (s->min > s->max) return false;
            if (s->type == T::kInteger && s->clamped(s->byDefault) != s->byDefault) return false;
            if (s->type == T::kBool && s->byDefault != 0 && s->byDefault != 1) return false;
        }
        return true;
    }(),
    "a setting's default lies outside its range");
}  // namespace PWSettings

// Registers the value of every registered setting (its byDefault above):
// what reads while the user has stored none.
void PWRegisterDefaults(PWDefaults &defaults);

// The setting read from defaults. An integer setting reads within its
// range; a string setting reads "" when nothing is stored. Each asserts the
// setting's type.
long long PWReadInteger(PWDefaults &defaults, const PWSetting &setting);
bool PWReadBool(PWDefaults &defaults, const PWSetting &setting);
std::string PWReadString(PWDefaults &defaults, const PWSetting &setting);

// An integer setting's range as the command line writes it: "5 to 30" with
// to " to ", "5-30" with "-". The range must have an upper end.
std::string PWSettingRange(const PWSetting &setting, const char *to);
