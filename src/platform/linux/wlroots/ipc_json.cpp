/*
 * Parses a whole JSON text by recursive descent into a tree of JsonValue, and looks values up in
 * that tree. parseJson puts a Reader over the text and calls readValue, which picks a branch by
 * the first character and calls itself for the items of arrays and objects. All the read functions
 * share the Reader and move its position past what they took. Nothing is rolled back after a
 * failure: an empty result passes up through the callers and ends the whole parse. The lookups
 * return nothing for a null pointer or another kind, so that calls can be chained on a missing
 * member.
 */
#include "platform/linux/wlroots/ipc_json.h"

#include <charconv>
#include <utf8proc.h>

namespace platform::wlroots {
namespace {

// The text is only viewed, so it must outlive the Reader. The position never passes the text's
// size, which substr in take needs: it throws beyond the end.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpace(Reader& in)
{
    while (in.at < in.text.size() && isSpace(in.text[in.at]))
        ++in.at;
}

// Moves on only when the whole word is there, so a caller can try one word after another at the
// same position.
bool take(Reader& in, std::string_view word)
{
    if (in.text.substr(in.at, word.size()) != word)
        return false;
    in.at += word.size();
    return true;
}

std::optional<char32_t> hexUnit(Reader& in)
{
    // Written as a subtraction of what is left, so the four characters from_chars gets are inside
    // the text.
    if (in.text.size() - in.at < 4)
        return std::nullopt;
    unsigned unit = 0;
    const char* first = in.text.data() + in.at;
    auto [end, error] = std::from_chars(first, first + 4, unit, 16);
    // from_chars stops at the first character that is no hex digit, so "12G4" converts but ends
    // after two characters; the end is compared to refuse it.
    if (error != std::errc{} || end != first + 4)
        return std::nullopt;
    in.at += 4;
    return static_cast<char32_t>(unit);
}

// A string's text after its opening quote, up to and past its closing one. A surrogate escape
// must come in a pair; control characters must be escaped. Other bytes are kept as they are.
std::optional<std::string> readString(Reader& in)
{
    std::string out;
    while (in.at < in.text.size()) {
        const char c = in.text[in.at++];
        if (c == '"')
            return out;
        // The cast matters where char is signed: the bytes of UTF-8 beyond ASCII would be negative
        // and be taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (in.at >= in.text.size())
            return std::nullopt;
        switch (in.text[in.at++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            // A low surrogate cannot come first. A high one must be followed at once by a second
            // escape holding a low one.
            std::optional<char32_t> unit = hexUnit(in);
            if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
                return std::nullopt;
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                if (!take(in, "\\u"))
                    return std::nullopt;
                std::optional<char32_t> low = hexUnit(in);
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return std::nullopt;
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            }
            // UTF-8 needs at most four bytes for a character. The length comes from the encoder,
            // so an escaped zero is kept as a byte of the string.
            utf8proc_uint8_t bytes[4];
            out.append(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(utf8proc_encode_char(static_cast<utf8proc_int32_t>(*unit), bytes)));
            break;
        }
        default: return std::nullopt;
        }
    }
    // The text ended before the closing quote.
    return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number in JSON's grammar: an integer when it has no fraction or exponent and fits.
std::optional<JsonValue> readNumber(Reader& in)
{
    const std::size_t start = in.at;
    // Takes a run of digits and tells whether there was at least one, which the integer part, the
    // fraction and the exponent all require.
    auto digits = [&] {
        const std::size_t from = in.at;
        while (in.at < in.text.size() && isDigit(in.text[in.at]))
            ++in.at;
        return in.at > from;
    };
    if (in.at < in.text.size() && in.text[in.at] == '-')
        ++in.at;
    const std::size_t integerStart = in.at;
    // A leading zero must stand alone: "0" and "-0" pass, "01" and "-" do not.
    if (!digits() || (in.text[integerStart] == '0' && in.at - integerStart > 1))
        return std::nullopt;
    bool whole = true;
    if (in.at < in.text.size() && in.text[in.at] == '.') {
        ++in.at;
        whole = false;
        if (!digits())
            return std::nullopt;
    }
    if (in.at < in.text.size() && (in.text[in.at] == 'e' || in.text[in.at] == 'E')) {
        ++in.at;
        whole = false;
        if (in.at < in.text.size() && (in.text[in.at] == '+' || in.text[in.at] == '-'))
            ++in.at;
        if (!digits())
            return std::nullopt;
    }
    // Stays a real with integer 0 unless the conversion below succeeds. 9223372036854775808 is one
    // too large for 64 bits, so it ends as a real and integerOf gives nothing for it.
    JsonValue value;
    value.kind = JsonKind::real;
    const char* first = in.text.data() + start;
    const char* last = in.text.data() + in.at;
    if (whole) {
        auto [end, error] = std::from_chars(first, last, value.integer);
        if (error == std::errc{} && end == last)
            value.kind = JsonKind::integer;
    }
    return value;
}

std::optional<JsonValue> readValue(Reader& in, int depth)
{
    skipSpace(in);
    if (in.at >= in.text.size())
        return std::nullopt;
    JsonValue value;
    const char c = in.text[in.at];
    if (c == '{' || c == '[') {
        // Only arrays and objects count towards the depth. The outermost is at 0, so 128 of them
        // may be nested and the next one fails, which bounds the recursion.
        if (depth >= MAX_JSON_DEPTH)
            return std::nullopt;
        const bool object = c == '{';
        value.kind = object ? JsonKind::object : JsonKind::array;
        ++in.at;
        skipSpace(in);
        // The empty array or object is settled here, because the loop below expects an item at
        // each turn. That is also why "[1,]" fails: after the comma, "]" starts no value.
        if (take(in, object ? "}" : "]"))
            return value;
        for (;;) {
            std::string key;
            if (object) {
                skipSpace(in);
                std::optional<std::string> name = take(in, "\"") ? readString(in) : std::nullopt;
                skipSpace(in);
                if (!name || !take(in, ":"))
                    return std::nullopt;
                key = std::move(*name);
            }
            std::optional<JsonValue> item = readValue(in, depth + 1);
            if (!item)
                return std::nullopt;
            // The name and the value are added together, after the value was read, so that both
            // lists keep the same length and the same index belongs to both.
            if (object)
                value.names.push_back(std::move(key));
            value.items.push_back(std::move(*item));
            skipSpace(in);
            if (take(in, ","))
                continue;
            if (take(in, object ? "}" : "]"))
                return value;
            return std::nullopt;
        }
    }
    if (c == '"') {
        ++in.at;
        std::optional<std::string> text = readString(in);
        if (!text)
            return std::nullopt;
        value.kind = JsonKind::string;
        value.text = std::move(*text);
        return value;
    }
    for (const bool truth : {true, false}) {
        // Does not look at what follows the word: "truex" yields true here, and the caller then
        // fails on the "x".
        if (take(in, truth ? "true" : "false")) {
            value.kind = JsonKind::boolean;
            value.boolean = truth;
            return value;
        }
    }
    // A fresh JsonValue is already of the null kind.
    if (take(in, "null"))
        return value;
    // Whatever is left must be a number; any other character fails there for want of a digit.
    return readNumber(in);
}

} // namespace

std::optional<JsonValue> parseJson(std::string_view document)
{
    Reader in{document, 0};
    std::optional<JsonValue> value = readValue(in, 0);
    skipSpace(in);
    // The position must have reached the end, so "1 2" is refused as a whole.
    if (!value || in.at != document.size())
        return std::nullopt;
    return value;
}

// The pointer leads into the object given, and is good only as long as that object lives
// unchanged.
const JsonValue* member(const JsonValue& object, std::string_view key)
{
    if (object.kind != JsonKind::object)
        return nullptr;
    for (std::size_t i = 0; i < object.names.size(); ++i)
        if (object.names[i] == key)
            return &object.items[i];
    return nullptr;
}

std::optional<std::string> textOf(const JsonValue* value)
{
    if (!value || value->kind != JsonKind::string)
        return std::nullopt;
    return value->text;
}

std::optional<std::int64_t> integerOf(const JsonValue* value)
{
    if (!value || value->kind != JsonKind::integer)
        return std::nullopt;
    return value->integer;
}

std::optional<bool> booleanOf(const JsonValue* value)
{
    if (!value || value->kind != JsonKind::boolean)
        return std::nullopt;
    return value->boolean;
}

const std::vector<JsonValue>* itemsOf(const JsonValue* value)
{
    return value && value->kind == JsonKind::array ? &value->items : nullptr;
}

} // namespace platform::wlroots
