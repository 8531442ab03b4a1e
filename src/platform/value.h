#pragma once
// The loose-shaped answers of the platform (window list, session dictionary, window-server
// arrays) as one small value type, so that the shape checks live in portable code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

struct Value;
struct DictionaryEntry;

using Array = std::vector<Value>;
// Keys may be of any kind: a dictionary whose keys are not all texts must stay detectable.
using Dictionary = std::vector<DictionaryEntry>;

// Anything that is none of the other kinds (a date, a boolean, data, ...).
struct Other {
    bool operator==(const Other&) const = default;
};

// A number is an integer only when it is exactly a 64-bit signed integer; every other number
// (a fraction, or a value out of range) is a real.
struct Value {
    std::variant<Other, std::int64_t, double, std::string, Array, Dictionary> data;
};

struct DictionaryEntry {
    Value key;
    Value value;
};

inline const std::int64_t* asInteger(const Value& value) { return std::get_if<std::int64_t>(&value.data); }
inline const std::string* asText(const Value& value) { return std::get_if<std::string>(&value.data); }
inline const Array* asArray(const Value& value) { return std::get_if<Array>(&value.data); }
inline const Dictionary* asDictionary(const Value& value) { return std::get_if<Dictionary>(&value.data); }

// Answers the dictionary when the value is one whose keys are all texts.
inline const Dictionary* asTextKeyedDictionary(const Value& value)
{
    const Dictionary* dictionary = asDictionary(value);
    if (!dictionary)
        return nullptr;
    for (const DictionaryEntry& entry : *dictionary)
        if (!asText(entry.key))
            return nullptr;
    return dictionary;
}

// Finds the value under a text key; the first entry wins.
inline const Value* lookup(const Dictionary& dictionary, std::string_view key)
{
    for (const DictionaryEntry& entry : dictionary) {
        const std::string* text = asText(entry.key);
        if (text && *text == key)
            return &entry.value;
    }
    return nullptr;
}

// Builders, mostly for backends and tests.
inline Value integerValue(std::int64_t number) { return Value{number}; }
inline Value realValue(double number) { return Value{number}; }
inline Value textValue(std::string text) { return Value{std::move(text)}; }
inline Value arrayValue(Array elements) { return Value{std::move(elements)}; }
inline Value dictionaryValue(Dictionary entries) { return Value{std::move(entries)}; }
inline Value otherValue() { return Value{Other{}}; }

} // namespace platform
