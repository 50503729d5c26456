/*
 * Converts the ids between a vector and a property list; load takes them as the file has them, and
 * the next remember cuts an overlong list back.
 */
#include "PWRecentList.h"

#include <algorithm>

#include "PWPropertyList.h"

PWRecentList PWRecentList::load(const std::string &path) {
    PWRecentList list;
    std::optional<PWPropertyList> root = PWPropertyList::readFile(path);
    const PWPropertyList::Array *items = root ? root->array() : nullptr;
    if (!items) return list;
    for (const PWPropertyList &item : *items)
        if (const std::string *id = item.string()) list.ids_.push_back(*id);
    return list;
}

void PWRecentList::remember(const std::string &id) {
    ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    ids_.push_back(id);
    // With 101 ids, end() - 100 is the second, so one goes; below 100 it would lie before begin().
    if (ids_.size() > kPWRecentLimit) ids_.erase(ids_.begin(), ids_.end() - kPWRecentLimit);
}

bool PWRecentList::save(const std::string &path) const {
    PWPropertyList::Array items(ids_.begin(), ids_.end());
    return PWPropertyList(std::move(items)).writeFile(path);
}
