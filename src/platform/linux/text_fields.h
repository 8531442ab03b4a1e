#pragma once
// Lines and blank-separated fields of the small text files the backend reads and writes, and
// their numbers: plain string views, without C++ streams and their locales.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform::linux_backend {

// Calls each(line) for every line, without its '\n'; a last line needs no '\n'.
template <class Each> void forEachLine(std::string_view text, Each&& each)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// The next field, skipping the blanks before it; empty when the text holds no more.
inline std::string_view nextField(std::string_view& text)
{
    constexpr std::string_view BLANKS = " \t\n\v\f\r";
    const std::size_t start = text.find_first_not_of(BLANKS);
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_of(BLANKS), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// The field as a whole number in the base; nothing when it is not one or does not fit.
template <class Number> std::optional<Number> fieldNumber(std::string_view field, int base = 10)
{
    Number value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    if (field.empty() || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace platform::linux_backend
