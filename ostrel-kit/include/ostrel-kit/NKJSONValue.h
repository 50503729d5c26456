#pragma once
// PWJSONValue: one value of the JSON model that PWJSON reads and writes: the
// null marker, a boolean, a 64-bit integer, a double, a UTF-8 string, an array
// or a dictionary with string keys. The three kinds of number stay apart: a
// parsed `true` is never the integer 1, and the integer 1 is never 1.0.
//
// The type is built for a reader that makes tens of thousands of values out of
// a feed of a few megabytes. Every value is 16 bytes. Scalars and strings of up
// to 14 bytes live inside the value itself; a longer string is one block
// (length and bytes); an array or a dictionary is one block holding its
// elements in place. Blocks come from malloc, or, for a parsed tree, from the
// parse's region (NKJSONRegion.h), so a parse costs a few large allocations
// and no per-value ones. A dictionary keeps its members sorted by key in byte
// order, one member per key: lookups are a binary search, and the writer walks
// them as they lie. Values never point into themselves, so moving one is a
// copy of its 16 bytes.
//
// A value moved out of a parsed tree keeps the memory of the whole parse
// alive until it is gone; a copy does not (copies go to the heap).
//
// Values are plain C++ values: copying copies the whole tree, moving leaves
// the null marker behind. A value is not synchronised; like a std::string it
// may be read from many threads at once but changed by one only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

struct PWJSONMember;
class PWJSONRegion;

class PWJSONValue {
public:
    enum class Kind : uint8_t { null, boolean, integer, real, string, array, dictionary };

    // The null marker.
    PWJSONValue() noexcept : raw_{} {}
    PWJSONValue(std::nullptr_t) noexcept : PWJSONValue() {}
    PWJSONValue(bool b) noexcept;
    PWJSONValue(int i) noexcept : PWJSONValue(static_cast<long long>(i)) {}
    PWJSONValue(long i) noexcept : PWJSONValue(static_cast<long long>(i)) {}
    PWJSONValue(long long i) noexcept;
    PWJSONValue(double d) noexcept;
    // A string: the bytes as given (UTF-8 is expected; the reader only makes
    // valid UTF-8).
    PWJSONValue(std::string_view s);
    PWJSONValue(const std::string &s) : PWJSONValue(std::string_view(s)) {}
    // nullptr gives the empty string.
    PWJSONValue(const char *s) : PWJSONValue(s ? std::string_view(s) : std::string_view()) {}
    PWJSONValue(char *s) : PWJSONValue(static_cast<const char *>(s)) {}
    // Any other pointer would silently become a boolean (say, the result of
    // a lookup passed on as a value): refuse it at compile time.
    template <class T>
    PWJSONValue(T *) = delete;

    // An empty array, an empty dictionary.
    static PWJSONValue array();
    static PWJSONValue dictionary();
    // An array of the count values at items, moved out of them (they are left
    // as null markers), in order.
    static PWJSONValue arrayMovingFrom(PWJSONValue *items, size_t count);
    // A dictionary of the count members at members, moved out of them (what
    // is left there is the caller's to destroy). Where a key occurs more than
    // once the last occurrence wins. A key that is not a string counts as the
    // empty string.
    static PWJSONValue dictionaryMovingFrom(PWJSONMember *members, size_t count);

    PWJSONValue(const PWJSONValue &other);
    PWJSONValue(PWJSONValue &&other) noexcept { take(other); }
    PWJSONValue &operator=(const PWJSONValue &other);
    PWJSONValue &operator=(PWJSONValue &&other) noexcept {
        if (this != &other) {
            // The old contents stay alive until other is taken: other may
            // lie inside them.
            PWJSONValue old;
            old.take(*this);
            take(other);
        }
        return *this;
    }
    ~PWJSONValue() {
        if (kind() >= Kind::string) release();
    }

    Kind kind() const { return static_cast<Kind>(raw_[kKindAt]); }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::real; }
    // Any of the three kinds of number.
    bool isNumber() const { return kind() >= Kind::boolean && kind() <= Kind::real; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }

    // The scalar of that kind; false, 0, 0.0 or the empty string when the
    // value is of another kind. No conversion between kinds happens here (the
    // lookups of NKJSONLookups.h convert between numbers).
    bool boolValue() const;
    long long integerValue() const;
    double doubleValue() const;
    // Valid as long as the value is alive and unchanged.
    std::string_view string() const;

    // The number of elements of an array or members of a dictionary; 0 for
    // any other value.
    size_t size() const;

    // An array's elements in order; empty for any other value.
    std::span<const PWJSONValue> elements() const;
    std::span<PWJSONValue> elements();
    // Appends to an array; does nothing to any other value.
    void append(PWJSONValue value);

    // A dictionary's members in ascending key order (bytes compared as
    // unsigned); empty for any other value.
    std::span<const PWJSONMember> members() const;
    // The value held under key, or nullptr (also when this is no dictionary).
    const PWJSONValue *find(std::string_view key) const;
    PWJSONValue *find(std::string_view key);
    // Stores value under key, replacing an earlier one; does nothing when
    // this is no dictionary.
    void set(std::string_view key, PWJSONValue value);

    // Same kind and same contents, recursively (doubles compare with ==).
    friend bool operator==(const PWJSONValue &a, const PWJSONValue &b);

private:
    friend struct PWJSONBuild;  // the reader's way in (NKJSONRegion.h)
    struct Block;
    static constexpr size_t kSmallCapacity = 14;
    static constexpr uint8_t kLarge = 0xFF;  // smallLength() of a string in a block
    static constexpr size_t kLengthAt = 14, kKindAt = 15;

    // Takes other's contents into this value, which holds nothing; other is
    // left as the null marker.
    void take(PWJSONValue &other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.setKind(Kind::null);
    }
    void release() noexcept;
    static Block *newBlock(size_t bytes, PWJSONRegion *region);
    static void freeBlock(Block *b) noexcept;
    void *pointer() const;
    void setPointer(void *p);
    Block *block() const { return static_cast<Block *>(pointer()); }
    template <class Item>
    void makeRoom();

    // Scalars, the pointer to a heap block, or the bytes of a small string.
    uint8_t smallLength() const { return static_cast<uint8_t>(raw_[kLengthAt]); }
    void setSmallLength(uint8_t n) { raw_[kLengthAt] = static_cast<char>(n); }
    void setKind(Kind k) { raw_[kKindAt] = static_cast<char>(k); }

    // Bytes 0-13: a scalar, the pointer to the block, or the bytes of a small
    // string; byte 14: the small string's length, or kLarge; byte 15: the
    // Kind. One array, so that a value is copied as one 16-byte unit.
    alignas(8) char raw_[16];
};

// One member of a dictionary: its key (always a string) and its value.
struct PWJSONMember {
    PWJSONValue key;
    PWJSONValue value;
};

static_assert(sizeof(PWJSONValue) == 16, "a value is meant to be 16 bytes");
