#include "ostrel-kit/NKJSONValue.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "NKJSONRegion.h"

// A block: this header, then the string's bytes (with a terminating zero
// byte) or `capacity` elements or members constructed in place. It comes from
// malloc, or from the region of a parse (NKJSONRegion.h).
struct PWJSONValue::Block {
    size_t size;           // bytes of a string, elements or members in use
    size_t capacity;       // room for elements or members; unused for strings
    PWJSONRegion *region;  // the region it was carved from; nullptr: malloc
};

namespace {

// Key order of dictionaries: bytes compared as unsigned, shorter first on a
// common prefix (std::string_view's compare does exactly that). Keys mostly
// differ in their first byte, which is compared here without a call.
bool keyLess(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
}

bool memberLess(const PWJSONMember &a, const PWJSONMember &b) {
    return keyLess(a.key.string(), b.key.string());
}

}  // namespace

static_assert(sizeof(PWJSONMember) == 32);
static_assert(alignof(PWJSONValue) <= alignof(std::max_align_t));

PWJSONValue::Block *PWJSONValue::newBlock(size_t bytes, PWJSONRegion *region) {
    void *p = region ? region->carve(sizeof(Block) + bytes) : std::malloc(sizeof(Block) + bytes);
    if (!p) throw std::bad_alloc();
    auto *b = static_cast<Block *>(p);
    b->size = 0;
    b->capacity = 0;
    b->region = region;
    return b;
}

void PWJSONValue::freeBlock(Block *b) noexcept {
    if (b->region)
        b->region->release();
    else
        std::free(b);
}

void *PWJSONValue::pointer() const {
    void *p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
}

void PWJSONValue::setPointer(void *p) { std::memcpy(raw_, &p, sizeof p); }

PWJSONValue::PWJSONValue(bool b) noexcept : raw_{} {
    setKind(Kind::boolean);
    raw_[0] = b ? 1 : 0;
}

PWJSONValue::PWJSONValue(long long i) noexcept : raw_{} {
    setKind(Kind::integer);
    std::memcpy(raw_, &i, sizeof i);
}

PWJSONValue::PWJSONValue(double d) noexcept : raw_{} {
    setKind(Kind::real);
    std::memcpy(raw_, &d, sizeof d);
}

PWJSONValue::PWJSONValue(std::string_view s) : PWJSONValue(PWJSONBuild::string(s, nullptr)) {}

PWJSONValue PWJSONBuild::string(std::string_view s, PWJSONRegion *region) {
    PWJSONValue v;
    if (s.size() <= PWJSONValue::kSmallCapacity) {
        v.setSmallLength(static_cast<uint8_t>(s.size()));
        if (!s.empty()) std::memcpy(v.raw_, s.data(), s.size());
    } else {
        PWJSONValue::Block *b = PWJSONValue::newBlock(s.size() + 1, region);
        b->size = s.size();
        char *bytes = reinterpret_cast<char *>(b + 1);
        std::memcpy(bytes, s.data(), s.size());
        bytes[s.size()] = 0;
        v.setSmallLength(PWJSONValue::kLarge);
        v.setPointer(b);
    }
    v.setKind(PWJSONValue::Kind::string);
    return v;
}

PWJSONValue PWJSONValue::array() { return PWJSONBuild::array(nullptr, 0, nullptr); }

PWJSONValue PWJSONValue::dictionary() { return PWJSONBuild::dictionary(nullptr, 0, nullptr); }

PWJSONValue PWJSONValue::arrayMovingFrom(PWJSONValue *items, size_t count) {
    return PWJSONBuild::array(items, count, nullptr);
}

PWJSONValue PWJSONValue::dictionaryMovingFrom(PWJSONMember *members, size_t count) {
    return PWJSONBuild::dictionary(members, count, nullptr);
}

PWJSONValue PWJSONBuild::array(PWJSONValue *items, size_t count, PWJSONRegion *region) {
    PWJSONValue v;
    PWJSONValue::Block *b = PWJSONValue::newBlock(count * sizeof(PWJSONValue), region);
    b->size = b->capacity = count;
    auto *out = reinterpret_cast<PWJSONValue *>(b + 1);
    for (size_t i = 0; i < count; i++) new (out + i) PWJSONValue(std::move(items[i]));
    v.setPointer(b);
    v.setKind(PWJSONValue::Kind::array);
    return v;
}

PWJSONValue PWJSONBuild::dictionary(PWJSONMember *members, size_t count, PWJSONRegion *region) {
    // Put the members in order first, then move each one once into the new
    // block. A stable sort keeps equal keys in their given order, so of a run
    // of equal keys the last one is the last occurrence, the one that wins.
    // Objects of a feed are small; their keys are sorted in place on the
    // stack (and are often in order already).
    constexpr size_t kSmall = 32;
    // Left uninitialised on purpose: this runs once per object of a feed.
    struct Key {
        const char *data;
        size_t size;
        std::string_view view() const { return {data, size}; }
    };
    Key smallKeys[kSmall];
    uint32_t smallOrder[kSmall];
    std::vector<Key> largeKeys;
    std::vector<uint32_t> largeOrder;
    Key *keys = smallKeys;
    uint32_t *order = smallOrder;
    if (count > kSmall) {
        assert(count <= UINT32_MAX);
        largeKeys.resize(count);
        largeOrder.resize(count);
        keys = largeKeys.data();
        order = largeOrder.data();
    }
    for (size_t i = 0; i < count; i++) {
        std::string_view k = members[i].key.string();
        keys[i] = {k.data(), k.size()};
        order[i] = static_cast<uint32_t>(i);
    }
    auto less = [keys](uint32_t a, uint32_t b) { return keyLess(keys[a].view(), keys[b].view()); };
    if (count <= kSmall) {
        for (size_t i = 1; i < count; i++) {
            uint32_t m = order[i];
            size_t j = i;
            for (; j > 0 && less(m, order[j - 1]); j--) order[j] = order[j - 1];
            order[j] = m;
        }
    } else {
        std::stable_sort(order, order + count, less);
    }

    PWJSONValue v;
    PWJSONValue::Block *b = PWJSONValue::newBlock(count * sizeof(PWJSONMember), region);
    b->capacity = count;
    auto *out = reinterpret_cast<PWJSONMember *>(b + 1);
    for (size_t i = 0; i < count; i++) {
        if (i + 1 < count && keys[order[i]].view() == keys[order[i + 1]].view()) continue;
        new (out + b->size) PWJSONMember(std::move(members[order[i]]));
        b->size++;
    }
    v.setPointer(b);
    v.setKind(PWJSONValue::Kind::dictionary);
    return v;
}

PWJSONValue::PWJSONValue(const PWJSONValue &other) : PWJSONValue() {
    // Copies always go to the heap, so that they do not keep a parse's region
    // alive.
    switch (other.kind()) {
        case Kind::string:
            if (other.smallLength() == kLarge) {
                PWJSONValue s = PWJSONBuild::string(other.string(), nullptr);
                take(s);
                return;
            }
            break;
        case Kind::array:
        case Kind::dictionary: {
            const Block *from = other.block();
            bool isArray = other.kind() == Kind::array;
            Block *b = newBlock(from->size * (isArray ? sizeof(PWJSONValue) : sizeof(PWJSONMember)),
                                nullptr);
            b->capacity = from->size;
            PWJSONValue c;
            c.setPointer(b);
            c.setKind(other.kind());
            // Sorted and unique already: copy one by one, counting as we go, so
            // that a failed copy frees what was made.
            if (isArray) {
                auto *out = reinterpret_cast<PWJSONValue *>(b + 1);
                for (const PWJSONValue &e : other.elements()) {
                    new (out + b->size) PWJSONValue(e);
                    b->size++;
                }
            } else {
                auto *out = reinterpret_cast<PWJSONMember *>(b + 1);
                for (const PWJSONMember &m : other.members()) {
                    new (out + b->size) PWJSONMember(m);
                    b->size++;
                }
            }
            take(c);
            return;
        }
        default:
            break;
    }
    std::memcpy(raw_, other.raw_, sizeof raw_);
}

PWJSONValue &PWJSONValue::operator=(const PWJSONValue &other) {
    if (this != &other) {
        PWJSONValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void PWJSONValue::release() noexcept {
    Block *b = block();
    if (kind() == Kind::string) {
        if (smallLength() == kLarge) freeBlock(b);
    } else if (kind() == Kind::array) {
        auto *items = reinterpret_cast<PWJSONValue *>(b + 1);
        for (size_t i = 0; i < b->size; i++) items[i].~PWJSONValue();
        freeBlock(b);
    } else {
        auto *items = reinterpret_cast<PWJSONMember *>(b + 1);
        for (size_t i = 0; i < b->size; i++) items[i].~PWJSONMember();
        freeBlock(b);
    }
    setKind(Kind::null);
}

bool PWJSONValue::boolValue() const { return kind() == Kind::boolean && raw_[0] != 0; }

long long PWJSONValue::integerValue() const {
    long long i = 0;
    if (kind() == Kind::integer) std::memcpy(&i, raw_, sizeof i);
    return i;
}

double PWJSONValue::doubleValue() const {
    double d = 0.0;
    if (kind() == Kind::real) std::memcpy(&d, raw_, sizeof d);
    return d;
}

std::string_view PWJSONValue::string() const {
    if (kind() != Kind::string) return {};
    if (smallLength() != kLarge) return {raw_, smallLength()};
    const Block *b = block();
    return {reinterpret_cast<const char *>(b + 1), b->size};
}

size_t PWJSONValue::size() const {
    return kind() == Kind::array || kind() == Kind::dictionary ? block()->size : 0;
}

std::span<const PWJSONValue> PWJSONValue::elements() const {
    if (kind() != Kind::array) return {};
    const Block *b = block();
    return {reinterpret_cast<const PWJSONValue *>(b + 1), b->size};
}

std::span<PWJSONValue> PWJSONValue::elements() {
    if (kind() != Kind::array) return {};
    Block *b = block();
    return {reinterpret_cast<PWJSONValue *>(b + 1), b->size};
}

// Makes room for one more element or member (Item), moving the present ones
// into a block twice as large when the block is full.
template <class Item>
void PWJSONValue::makeRoom() {
    Block *old = block();
    if (old->size < old->capacity) return;
    // A block carved from a parse's region cannot grow: it moves to the heap.
    size_t capacity = old->capacity < 4 ? 4 : old->capacity * 2;
    Block *fresh = newBlock(capacity * sizeof(Item), nullptr);
    fresh->size = old->size;
    fresh->capacity = capacity;
    auto *from = reinterpret_cast<Item *>(old + 1);
    auto *to = reinterpret_cast<Item *>(fresh + 1);
    for (size_t i = 0; i < old->size; i++) {
        new (to + i) Item(std::move(from[i]));
        from[i].~Item();
    }
    freeBlock(old);
    setPointer(fresh);
}

void PWJSONValue::append(PWJSONValue value) {
    assert(kind() == Kind::array);
    if (kind() != Kind::array) return;
    makeRoom<PWJSONValue>();
    Block *b = block();
    new (reinterpret_cast<PWJSONValue *>(b + 1) + b->size) PWJSONValue(std::move(value));
    b->size++;
}

std::span<const PWJSONMember> PWJSONValue::members() const {
    if (kind() != Kind::dictionary) return {};
    const Block *b = block();
    return {reinterpret_cast<const PWJSONMember *>(b + 1), b->size};
}

const PWJSONValue *PWJSONValue::find(std::string_view key) const {
    std::span<const PWJSONMember> m = members();
    // Objects of a feed have a handful of keys: a straight scan beats the
    // branches of a binary search there.
    if (m.size() <= 8) {
        for (const PWJSONMember &member : m)
            if (member.key.string() == key) return &member.value;
        return nullptr;
    }
    auto it = std::lower_bound(
        m.begin(), m.end(), key,
        [](const PWJSONMember &a, std::string_view k) { return a.key.string() < k; });
    return it != m.end() && it->key.string() == key ? &it->value : nullptr;
}

PWJSONValue *PWJSONValue::find(std::string_view key) {
    return const_cast<PWJSONValue *>(static_cast<const PWJSONValue *>(this)->find(key));
}

void PWJSONValue::set(std::string_view key, PWJSONValue value) {
    assert(kind() == Kind::dictionary);
    if (kind() != Kind::dictionary) return;
    if (PWJSONValue *held = find(key)) {
        *held = std::move(value);
        return;
    }
    PWJSONMember member{PWJSONValue(key), std::move(value)};
    makeRoom<PWJSONMember>();
    Block *b = block();
    auto *items = reinterpret_cast<PWJSONMember *>(b + 1);
    size_t at = std::lower_bound(items, items + b->size, member, memberLess) - items;
    if (at == b->size) {
        new (items + at) PWJSONMember(std::move(member));
    } else {
        new (items + b->size) PWJSONMember(std::move(items[b->size - 1]));
        for (size_t i = b->size - 1; i > at; i--) items[i] = std::move(items[i - 1]);
        items[at] = std::move(member);
    }
    b->size++;
}

bool operator==(const PWJSONValue &a, const PWJSONValue &b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case PWJSONValue::Kind::null:
            return true;
        case PWJSONValue::Kind::boolean:
            return a.boolValue() == b.boolValue();
        case PWJSONValue::Kind::integer:
            return a.integerValue() == b.integerValue();
        case PWJSONValue::Kind::real:
            return a.doubleValue() == b.doubleValue();
        case PWJSONValue::Kind::string:
            return a.string() == b.string();
        case PWJSONValue::Kind::array:
            return std::equal(a.elements().begin(), a.elements().end(), b.elements().begin(),
                              b.elements().end());
        case PWJSONValue::Kind::dictionary:
            return std::equal(a.members().begin(), a.members().end(), b.members().begin(),
                              b.members().end(), [](const PWJSONMember &x, const PWJSONMember &y) {
                                  return x.key == y.key && x.value == y.value;
                              });
    }
    return false;
}
