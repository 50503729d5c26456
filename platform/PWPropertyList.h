#pragma once
// A property-list value and its XML files: strings, integers, booleans, reals,
// arrays and dictionaries (string keys, sorted), as written by libplist in
// Apple's XML property-list format. The cache's recent list and the defaults
// store keep their files this way.
//
// Reading is strict: text that is not a property list, an integer or real
// that does not parse, or a value of a kind this type does not hold (data,
// date, uid) makes the whole file unreadable, and the reader says so; it
// never guesses a value. So does nesting of arrays and dictionaries deeper
// than kMaxNesting, measured in the text before libplist reads it: libplist
// builds and frees its tree by recursion, and a file nested a few hundred
// thousand deep would overflow the stack. Writing goes through PWAtomicFile, so a reader never
// sees half a file. Values are plain data: copy them freely, any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class PWPropertyList {
public:
    using Array = std::vector<PWPropertyList>;
    using Dictionary = std::map<std::string, PWPropertyList>;
    enum class Type { String, Integer, Boolean, Real, Array, Dictionary };

    // The deepest nesting of arrays and dictionaries read (the outermost
    // counts 1); far more than anything this program writes.
    static constexpr int kMaxNesting = 100;

    PWPropertyList() : value_(Dictionary()) {}  // an empty dictionary
    PWPropertyList(std::string value) : value_(std::move(value)) {}
    PWPropertyList(const char *value) : value_(std::string(value)) {}
    PWPropertyList(long long value) : value_(value) {}
    PWPropertyList(int value) : value_(static_cast<long long>(value)) {}
    PWPropertyList(bool value) : value_(value) {}
    PWPropertyList(double value) : value_(value) {}
    PWPropertyList(Array value) : value_(std::move(value)) {}
    PWPropertyList(Dictionary value) : value_(std::move(value)) {}

    Type type() const { return static_cast<Type>(value_.index()); }

    // The value when it is of that kind, else nullptr.
    const std::string *string() const { return std::get_if<std::string>(&value_); }
    const long long *integer() const { return std::get_if<long long>(&value_); }
    const bool *boolean() const { return std::get_if<bool>(&value_); }
    const double *real() const { return std::get_if<double>(&value_); }
    const Array *array() const { return std::get_if<Array>(&value_); }
    const Dictionary *dictionary() const { return std::get_if<Dictionary>(&value_); }
    Array *array() { return std::get_if<Array>(&value_); }
    Dictionary *dictionary() { return std::get_if<Dictionary>(&value_); }

    // In a dictionary, the value under key; nullptr when absent or when this
    // is not a dictionary.
    const PWPropertyList *find(const std::string &key) const;

    bool operator==(const PWPropertyList &other) const = default;

    // The XML text of this value, a whole property-list document.
    std::string toXML() const;
    // Parses a whole XML property-list document; nothing, with *error, when
    // it is not one.
    static std::optional<PWPropertyList> fromXML(std::string_view xml,
                                                 std::string *error = nullptr);

    // Reads or writes a file; errors name the path. Reading a missing file
    // fails like any other; *missing (when given) tells it apart for callers
    // for whom absence is normal: true only when no file stands at path,
    // false for a file that is there but unreadable or damaged.
    static std::optional<PWPropertyList> readFile(const std::string &path,
                                                  std::string *error = nullptr,
                                                  bool *missing = nullptr);
    bool writeFile(const std::string &path, std::string *error = nullptr) const;

private:
    // Index order matches Type.
    std::variant<std::string, long long, bool, double, Array, Dictionary> value_;
};
