#pragma once
// The JSON that sway's IPC answers in, read into plain values. Only what the answers hold is
// kept: numbers without a fraction or exponent as integers, others as "a number"; strings with
// their escapes decoded to UTF-8. A document nested deeper than MAX_JSON_DEPTH, or with anything
// but white space after its value, is not read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wlroots {

inline constexpr int MAX_JSON_DEPTH = 128;

enum class JsonKind { null, boolean, integer, real, string, array, object };

struct JsonValue {
    JsonKind kind = JsonKind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::string text;
    // An array's items; an object's values, each named by the key at the same place in names.
    std::vector<JsonValue> items;
    std::vector<std::string> names;
};

std::optional<JsonValue> parseJson(std::string_view document);

// The member of an object by its key (the first of that name); null when the value is no object
// or has no such member.
const JsonValue* member(const JsonValue& object, std::string_view key);
// A value of the kind asked for, or nothing (also for a null pointer).
std::optional<std::string> textOf(const JsonValue* value);
std::optional<std::int64_t> integerOf(const JsonValue* value);
std::optional<bool> booleanOf(const JsonValue* value);
// An array's items; null when the value is no array.
const std::vector<JsonValue>* itemsOf(const JsonValue* value);

} // namespace platform::wlroots
