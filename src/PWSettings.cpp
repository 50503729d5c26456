#include "PWSettings.h"

#include "PWDefaults.h"

void PWRegisterDefaults(PWDefaults &defaults) {
    std::map<std::string, PWDefaultValue> values;
    for (const PWSetting *s : PWSettings::kAll) {
        if (!s->registered) continue;
        if (s->type == PWSettingType::kInteger)
            values[s->key] = s->byDefault;
        else if (s->type == PWSettingType::kBool)
            values[s->key] = s->byDefault != 0;
    }
    defaults.registerDefaults(values);
}
