#pragma once
// The articles shown most recently, so that a restarted show does not begin
// with them: article ids, oldest first, each at most once, at most
// kPWRecentLimit.
//
// The list lives in the cache folder as "recent.plist", an XML property list
// whose root is an array of strings in the same order. It is read once when
// the loader starts and rewritten, atomically, after every change. Several
// loaders may rewrite the same file; the last write wins.

#include <string>
#include <vector>

inline constexpr size_t kPWRecentLimit = 100;

class PWRecentList {
public:
    // The list in the file at path; empty when the file is missing, cannot
    // be read, or its root is not an array. Elements that are not strings
    // are left out.
    static PWRecentList load(const std::string &path);

    // Moves id to the newest end (adding it when absent) and drops the
    // oldest ids beyond kPWRecentLimit.
    void remember(const std::string &id);

    // Writes the list to path atomically; false when it could not.
    bool save(const std::string &path) const;

    const std::vector<std::string> &ids() const { return ids_; }

private:
    std::vector<std::string> ids_;  // oldest first
};
