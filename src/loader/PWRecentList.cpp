#include "PWRecentList.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <plist/plist.h>

#include "PWAtomicWrite.h"

namespace {

struct PlistOwner {
    plist_t node = nullptr;
    ~PlistOwner() {
        if (node) plist_free(node);
    }
};

bool readWholeFile(const std::string &path, std::string *bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

PWRecentList PWRecentList::load(const std::string &path) {
    PWRecentList list;
    std::string bytes;
    if (!readWholeFile(path, &bytes) || bytes.empty() || bytes.size() > (64u << 20)) return list;
    PlistOwner root;
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &root.node);
    if (!root.node || plist_get_node_type(root.node) != PLIST_ARRAY) return list;
    uint32_t n = plist_array_get_size(root.node);
    for (uint32_t i = 0; i < n; i++) {
        plist_t item = plist_array_get_item(root.node, i);
        if (!item || plist_get_node_type(item) != PLIST_STRING) continue;
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(item, &length);
        if (s) list.ids_.emplace_back(s, size_t(length));
    }
    return list;
}

void PWRecentList::remember(const std::string &id) {
    ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    ids_.push_back(id);
    if (ids_.size() > kPWRecentLimit) ids_.erase(ids_.begin(), ids_.end() - kPWRecentLimit);
}

bool PWRecentList::save(const std::string &path) const {
    PlistOwner root;
    root.node = plist_new_array();
    for (const std::string &id : ids_) plist_array_append_item(root.node, plist_new_string(id.c_str()));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.node, &xml, &length);
    if (!xml) return false;
    std::string bytes(xml, length);
    plist_to_xml_free(xml);
    return PWWriteFileAtomically(path, bytes.data(), bytes.size());
}
