/*
 * Turns argument text into bounded integers in two steps: the sign is split off and the characters
 * are checked, then the digits are added up against a limit. The public functions differ in that
 * limit, which for the signed one also depends on the sign. Failure in either step gives nothing,
 * so a caller cannot tell malformed text from a number out of range.
 */
#include "text/numbers.h"

#include <limits>

namespace korvane {
namespace {

struct SignedDigits {
    bool negative = false;
    // A view into the caller's text, valid only as long as that text is.
    std::string_view digits;
};

// Splits off the one optional sign; nothing unless at least one digit and only digits follow.
std::optional<SignedDigits> splitSign(std::string_view text)
{
    SignedDigits parts;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        parts.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is gone, so that a lone "+" or "-" fails just as empty text does.
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    parts.digits = text;
    return parts;
}

// The magnitude of the digits, or nothing above limit.
std::optional<std::uint64_t> magnitude(std::string_view digits, std::uint64_t limit)
{
    std::uint64_t value = 0;
    for (char c : digits) {
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so that value cannot pass limit or wrap. With limit 65535 and
        // value 6553, digit 5 gives (65535 - 5) / 10 = 6553 and passes; digit 6 gives 6552 and
        // fails. The limit must be at least 9, or the subtraction wraps.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t limit)
{
    std::optional<SignedDigits> parts = splitSign(text);
    if (!parts)
        return std::nullopt;
    std::optional<std::uint64_t> value = magnitude(parts->digits, limit);
    if (!value || (parts->negative && *value != 0))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint16_t> parsePort(std::string_view text)
{
    std::optional<std::uint64_t> value = parseUnsigned(text, std::numeric_limits<std::uint16_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint32_t> parseUnsigned32(std::string_view text)
{
    std::optional<std::uint64_t> value = parseUnsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> parseWindowNumber(std::string_view text)
{
    std::optional<SignedDigits> parts = splitSign(text);
    if (!parts)
        return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive one.
    std::optional<std::uint64_t> value = magnitude(parts->digits, parts->negative ? maxPositive + 1 : maxPositive);
    if (!value)
        return std::nullopt;
    if (!parts->negative)
        return static_cast<std::int64_t>(*value);
    // This magnitude, 2^63, has no positive int64_t to negate, so the minimum is returned
    // directly.
    if (*value == maxPositive + 1)
        return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*value);
}

} // namespace korvane
