#pragma once
// The settings of one run: the user's stored settings with what the command
// line says for this run laid over them (--seconds, --titles, --no-titles,
// --debug, --feed, and the demo's feed). XScreenSaver passes its own settings this
// way, so they must not leak into the user's store: nothing set here is ever
// written, and synchronize writes nothing.

#include <memory>
#include <set>
#include <string>

#include "PWDefaults.h"
#include "PWMemoryDefaults.h"

struct PWOptions;

class PWRunDefaults : public PWDefaults {
public:
    // stored: the user's store; only read (registered defaults go to it too,
    // which keeps them in memory).
    explicit PWRunDefaults(std::shared_ptr<PWDefaults> stored) : stored_(std::move(stored)) {}

    // The settings for a run with these options; demoFeedURL, when not
    // empty, answers "FeedURL" (over --feed).
    static std::shared_ptr<PWRunDefaults> forRun(std::shared_ptr<PWDefaults> stored,
                                                 const PWOptions &options,
                                                 const std::string &demoFeedURL = "");

    void registerDefaults(const std::map<std::string, PWDefaultValue> &values) override {
        stored_->registerDefaults(values);
    }
    long long integerForKey(const std::string &key) override {
        return run_.count(key) ? memory_.integerForKey(key) : stored_->integerForKey(key);
    }
    bool boolForKey(const std::string &key) override {
        return run_.count(key) ? memory_.boolForKey(key) : stored_->boolForKey(key);
    }
    std::optional<std::string> stringForKey(const std::string &key) override {
        return run_.count(key) ? memory_.stringForKey(key) : stored_->stringForKey(key);
    }
    // Values set answer for the rest of the run and are never written.
    void setInteger(long long value, const std::string &key) override {
        memory_.setInteger(value, key);
        run_.insert(key);
    }
    void setBool(bool value, const std::string &key) override {
        memory_.setBool(value, key);
        run_.insert(key);
    }
    void setString(const std::string &value, const std::string &key) override {
        memory_.setString(value, key);
        run_.insert(key);
    }
    bool synchronize() override { return true; }

private:
    std::shared_ptr<PWDefaults> stored_;
    PWMemoryDefaults memory_;    // this run's values
    std::set<std::string> run_;  // the keys this run answers
};
