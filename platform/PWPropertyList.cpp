#include "PWPropertyList.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "PWAtomicFile.h"

namespace {

struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct TextFree {
    void operator()(char *text) const { free(text); }
};
using Text = std::unique_ptr<char, TextFree>;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// libplist reads "<integer>abc</integer>" as 0 and an integer past 64 bits as
// whatever wraps; a number that does not parse must fail the file instead, so
// every <integer> and <real> is checked in the text before libplist sees it.
bool numbersParse(std::string_view xml, std::string *error) {
    for (const char *tag : {"integer", "real"}) {
        std::string open = std::string("<") + tag + ">";
        std::string close = std::string("</") + tag + ">";
        bool integer = tag[0] == 'i';
        for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at)) {
            at += open.size();
            size_t end = xml.find(close, at);
            if (end == std::string_view::npos) break;  // unclosed: libplist refuses it
            std::string_view text = trim(xml.substr(at, end - at));
            const char *first = text.data(), *last = text.data() + text.size();
            if (!text.empty() && *first == '+') first++;
            std::from_chars_result r{};
            if (integer) {
                long long v;
                r = std::from_chars(first, last, v);
            } else {
                double v;
                r = std::from_chars(first, last, v);
            }
            if (text.empty() || r.ec != std::errc() || r.ptr != last) {
                if (error)
                    *error =
                        "not a number in <" + std::string(tag) + ">: \"" + std::string(text) + "\"";
                return false;
            }
            at = end + close.size();
        }
    }
    return true;
}

// Skips from at to just past the first end after it; npos when the text ends
// first.
size_t skipPast(std::string_view xml, size_t at, std::string_view end) {
    size_t found = xml.find(end, at);
    return found == std::string_view::npos ? found : found + end.size();
}

// Skips a tag or declaration from its "<" to just past its ">": a ">" inside
// a quoted attribute value, or inside a declaration's [internal subset],
// does not end it. npos when the text ends first.
size_t skipTag(std::string_view xml, size_t at) {
    char quote = 0;
    int brackets = 0;
    for (at++; at < xml.size(); at++) {
        char c = xml[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            brackets++;
        } else if (c == ']') {
            brackets -= brackets > 0;
        } else if (c == '>' && brackets == 0) {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// Whether <array> and <dict> nest at most `limit` deep in the text, counted
// as an XML reader sees elements: nothing inside a comment, a CDATA
// section, a processing instruction or a declaration counts. libplist builds
// and frees its tree by recursion, so a file nested a few hundred thousand
// deep overflows the stack inside libplist, before any check on its tree
// could run: the text is measured first. Unclosed or mismatched tags are
// libplist's to refuse; a close tag never takes the count below zero, so
// the count is never less than the depth libplist would reach.
bool nestingWithin(std::string_view xml, int limit) {
    int depth = 0;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            at = skipPast(xml, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = skipPast(xml, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = skipPast(xml, at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            at = skipTag(xml, at);
        } else {
            bool closing = rest.starts_with("</");
            size_t nameAt = closing ? 2 : 1;
            size_t nameEnd = rest.find_first_of(" \t\r\n/>", nameAt);
            std::string_view name = rest.substr(nameAt, nameEnd - nameAt);
            size_t end = skipTag(xml, at);
            bool container = name == "array" || name == "dict";
            bool empty = end != std::string_view::npos && xml[end - 2] == '/';  // <array/>
            if (container && closing) {
                depth -= depth > 0;
            } else if (container && !empty && ++depth > limit) {
                return false;
            }
            at = end;
        }
        if (at == std::string_view::npos) break;
    }
    return true;
}

std::optional<PWPropertyList> fromNode(plist_t node, int depth, std::string *error) {
    // The text was measured before libplist read it (nestingWithin); this
    // holds the tree to the same bound should libplist ever nest otherwise.
    if (depth > PWPropertyList::kMaxNesting) {
        if (error) *error = "values nested too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return PWPropertyList(v != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return PWPropertyList(
                static_cast<long long>(v));  // libplist keeps negatives as two's complement
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return PWPropertyList(v);
        }
        case PLIST_STRING: {
            char *v = nullptr;
            plist_get_string_val(node, &v);
            Text owned(v);
            return PWPropertyList(std::string(v ? v : ""));
        }
        case PLIST_ARRAY: {
            PWPropertyList::Array out;
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; i++) {
                auto item = fromNode(plist_array_get_item(node, i), depth + 1, error);
                if (!item) return std::nullopt;
                out.push_back(std::move(*item));
            }
            return std::optional<PWPropertyList>(std::in_place, std::move(out));
        }
        case PLIST_DICT: {
            PWPropertyList::Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char *key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                Text ownedKey(key);
                if (!value) break;
                auto item = fromNode(value, depth + 1, error);
                if (!item) {
                    ok = false;
                    break;
                }
                out.insert_or_assign(std::string(key ? key : ""), std::move(*item));
            }
            free(it);
            if (!ok) return std::nullopt;
            return std::optional<PWPropertyList>(std::in_place, std::move(out));
        }
        default:
            if (error) *error = "a value of a kind that is not kept (data, date or uid)";
            return std::nullopt;
    }
}

plist_t toNode(const PWPropertyList &value) {
    switch (value.type()) {
        case PWPropertyList::Type::String:
            return plist_new_string(value.string()->c_str());
        case PWPropertyList::Type::Integer:
            return plist_new_uint(static_cast<uint64_t>(*value.integer()));
        case PWPropertyList::Type::Boolean:
            return plist_new_bool(*value.boolean());
        case PWPropertyList::Type::Real:
            return plist_new_real(*value.real());
        case PWPropertyList::Type::Array: {
            plist_t node = plist_new_array();
            for (const auto &item : *value.array()) plist_array_append_item(node, toNode(item));
            return node;
        }
        case PWPropertyList::Type::Dictionary: {
            plist_t node = plist_new_dict();
            for (const auto &[key, item] : *value.dictionary())
                plist_dict_set_item(node, key.c_str(), toNode(item));
            return node;
        }
    }
    return nullptr;
}

}  // namespace

const PWPropertyList *PWPropertyList::find(const std::string &key) const {
    const Dictionary *d = dictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

std::string PWPropertyList::toXML() const {
    Node node(toNode(*this));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    Text owned(xml);
    return xml ? std::string(xml, length) : std::string();
}

std::optional<PWPropertyList> PWPropertyList::fromXML(std::string_view xml, std::string *error) {
    std::string_view body = trim(xml);
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (body.empty() || body.front() != '<' || xml.size() > std::numeric_limits<uint32_t>::max()) {
        if (error) *error = "not an XML property list";
        return std::nullopt;
    }
    // XML allows no NUL character anywhere; libplist takes one inside a
    // CDATA section and then fails an assertion of its own on the string
    // (abort), so the text is refused before it sees it.
    if (xml.find('\0') != std::string_view::npos) {
        if (error) *error = "a NUL byte in the text";
        return std::nullopt;
    }
    if (!nestingWithin(xml, kMaxNesting)) {
        if (error)
            *error = "arrays and dictionaries nested deeper than " + std::to_string(kMaxNesting);
        return std::nullopt;
    }
    if (!numbersParse(xml, error)) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &raw);
    Node node(raw);
    if (!node) {
        if (error) *error = "not an XML property list";
        return std::nullopt;
    }
    return fromNode(node.get(), 0, error);
}

std::optional<PWPropertyList> PWPropertyList::readFile(const std::string &path, std::string *error,
                                                       bool *missing) {
    if (missing) *missing = false;
    std::string bytes;
    if (!PWAtomicFile::read(path, &bytes, error)) {
        // errno is the failed open's or read's own here (PWAtomicFile::read
        // leaves it so); later, anything may have set it.
        if (missing) *missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string why;
    auto value = fromXML(bytes, &why);
    if (!value && error) *error = path + ": " + why;
    return value;
}

bool PWPropertyList::writeFile(const std::string &path, std::string *error) const {
    std::string xml = toXML();
    if (xml.empty()) {
        if (error) *error = "cannot write " + path + ": the property list could not be made";
        return false;
    }
    return PWAtomicFile::write(path, xml, error);
}
