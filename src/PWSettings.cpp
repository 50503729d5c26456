/*
 * Carries the setting rows to the store and back: registration hands over the defaults in one
 * call, and the readers look up a row's key, clamping integers only on the way out.
 */
#include "PWSettings.h"

#include <cassert>

#include "PWDefaults.h"

void PWRegisterDefaults(PWDefaults &defaults) {
    std::map<std::string, PWDefaultValue> values;
    for (const PWSetting *s : PWSettings::kAll) {
        if (!s->registered) continue;
        // The value's type follows the row's: ShowTitles' 1 goes in as true, not as an integer.
        if (s->type == PWSettingType::kInteger)
            values[s->key] = s->byDefault;
        else if (s->type == PWSettingType::kBool)
            values[s->key] = s->byDefault != 0;
    }
    defaults.registerDefaults(values);
}

long long PWReadInteger(PWDefaults &defaults, const PWSetting &setting) {
    assert(setting.type == PWSettingType::kInteger);
    // A stored Seconds of 99 reads as 30, a CacheLimitMB of 10 as 50.
    return setting.clamped(defaults.integerForKey(setting.key));
}

bool PWReadBool(PWDefaults &defaults, const PWSetting &setting) {
    assert(setting.type == PWSettingType::kBool);
    return defaults.boolForKey(setting.key);
}

std::string PWReadString(PWDefaults &defaults, const PWSetting &setting) {
    assert(setting.type == PWSettingType::kString);
    return defaults.stringForKey(setting.key).value_or("");
}

std::string PWSettingRange(const PWSetting &setting, const char *to) {
    // Without an upper end, LLONG_MAX would be printed as a real limit.
    assert(setting.type == PWSettingType::kInteger && setting.max != LLONG_MAX);
    return std::to_string(setting.min) + to + std::to_string(setting.max);
}
