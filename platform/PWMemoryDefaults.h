#pragma once
// A settings domain kept in memory only: what a view reads when its host
// hands it no store, and the store of the tests. Reads follow the rules of
// PWDefaults; synchronize writes nothing and succeeds.

#include <cctype>
#include <cstdlib>

#include "PWDefaults.h"

class PWMemoryDefaults : public PWDefaults {
public:
    void registerDefaults(const std::map<std::string, PWDefaultValue> &values) override {
        for (const auto &[key, value] : values) registered_[key] = value;
    }

    long long integerForKey(const std::string &key) override {
        const PWDefaultValue *v = find(key);
        if (!v) return 0;
        if (auto *n = std::get_if<long long>(v)) return *n;
        if (auto *b = std::get_if<bool>(v)) return *b ? 1 : 0;
        return strtoll(std::get<std::string>(*v).c_str(), nullptr, 10);
    }

    bool boolForKey(const std::string &key) override {
        const PWDefaultValue *v = find(key);
        if (!v) return false;
        if (auto *n = std::get_if<long long>(v)) return *n != 0;
        if (auto *b = std::get_if<bool>(v)) return *b;
        const std::string &s = std::get<std::string>(*v);
        if (s.empty()) return false;
        char c = s[0];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }

    std::optional<std::string> stringForKey(const std::string &key) override {
        const PWDefaultValue *v = find(key);
        if (!v) return std::nullopt;
        if (auto *s = std::get_if<std::string>(v)) return *s;
        return std::nullopt;
    }

    void setInteger(long long value, const std::string &key) override { stored_[key] = value; }
    void setBool(bool value, const std::string &key) override { stored_[key] = value; }
    void setString(const std::string &value, const std::string &key) override {
        stored_[key] = value;
    }
    bool synchronize() override { return true; }

    // Forgets a stored value, so the registered one answers again.
    void remove(const std::string &key) { stored_.erase(key); }

private:
    const PWDefaultValue *find(const std::string &key) const {
        if (auto it = stored_.find(key); it != stored_.end()) return &it->second;
        if (auto it = registered_.find(key); it != registered_.end()) return &it->second;
        return nullptr;
    }

    std::map<std::string, PWDefaultValue> registered_;
    std::map<std::string, PWDefaultValue> stored_;
};
