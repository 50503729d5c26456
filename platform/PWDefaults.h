#pragma once
// A module's user settings, as the screen-saver host keeps them: one domain
// of keys with integer, boolean or string values, plus registered defaults
// that answer for keys the user has not stored. A missing key reads as 0,
// false or nothing.
//
// The real store keeps each domain in an XML property list under the user's
// configuration folder (PWDefaultsFile); a memory store serves tests. All
// calls are made on the main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

using PWDefaultValue = std::variant<long long, bool, std::string>;

class PWDefaults {
public:
    virtual ~PWDefaults() = default;

    // Values used while the user has stored none; kept in memory, never
    // written. A later registration of the same key replaces the value.
    virtual void registerDefaults(const std::map<std::string, PWDefaultValue> &values) = 0;

    // An integer read from a boolean is 0 or 1; from a string, its leading
    // whole number (0 if none). A boolean read from an integer is true when
    // it is not 0; from a string, when it begins with Y, y, T, t or a digit
    // 1-9. A string read from a number is nothing.
    virtual long long integerForKey(const std::string &key) = 0;
    virtual bool boolForKey(const std::string &key) = 0;
    virtual std::optional<std::string> stringForKey(const std::string &key) = 0;

    virtual void setInteger(long long value, const std::string &key) = 0;
    virtual void setBool(bool value, const std::string &key) = 0;
    virtual void setString(const std::string &value, const std::string &key) = 0;

    // Writes what was set since the last synchronize and reads what others
    // wrote; false when the store could not be written.
    virtual bool synchronize() = 0;
};
