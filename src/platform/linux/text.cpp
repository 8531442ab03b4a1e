// Unicode text operations on utf8proc, which is small enough not to weigh on start-up. It has
// only the simple case mapping, so the full mapping's one unconditional expansion (U+0130) and
// the final-sigma rule are added here.
#include "platform/text.h"

#include <cstdlib>
#include <utf8proc.h>
#include <vector>

namespace platform {
namespace {

// Decodes the code point at pos; -1 and one byte consumed for an ill-formed sequence.
utf8proc_int32_t decodeAt(std::string_view text, std::size_t& pos)
{
    utf8proc_int32_t codePoint = -1;
    utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                               static_cast<utf8proc_ssize_t>(text.size() - pos), &codePoint);
    pos += length > 0 ? static_cast<std::size_t>(length) : 1;
    return length > 0 ? codePoint : -1;
}

void append(std::string& out, utf8proc_int32_t codePoint)
{
    utf8proc_uint8_t bytes[4];
    utf8proc_ssize_t length = utf8proc_encode_char(codePoint, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

bool isCased(utf8proc_int32_t c)
{
    utf8proc_category_t category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT ||
           utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
}

bool isCaseIgnorable(utf8proc_int32_t c)
{
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
        return true;
    default:
        break;
    }
    // Word_Break MidLetter, MidNumLet and Single_Quote.
    switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x55F: case 0x5F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// The final-sigma condition: a cased letter before (past case-ignorables) and none after.
bool isFinalSigma(const std::vector<utf8proc_int32_t>& text, std::size_t at)
{
    bool casedBefore = false;
    for (std::size_t i = at; i-- > 0;) {
        if (text[i] >= 0 && isCaseIgnorable(text[i]))
            continue;
        casedBefore = text[i] >= 0 && isCased(text[i]);
        break;
    }
    if (!casedBefore)
        return false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] >= 0 && isCaseIgnorable(text[i]))
            continue;
        return !(text[i] >= 0 && isCased(text[i]));
    }
    return true;
}

} // namespace

std::string lowercase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    for (unsigned char byte : text)
        ascii = ascii && byte < 0x80;
    if (ascii) {
        for (char byte : text)
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
        return out;
    }

    // Ill-formed bytes are kept as they are.
    std::vector<utf8proc_int32_t> codePoints;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        codePoints.push_back(decodeAt(text, pos));
        spans.emplace_back(start, pos - start);
    }
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        utf8proc_int32_t c = codePoints[i];
        if (c < 0)
            out.append(text.substr(spans[i].first, spans[i].second));
        else if (c == 0x130) {
            append(out, 0x69);
            append(out, 0x307);
        } else if (c == 0x3A3)
            append(out, isFinalSigma(codePoints, i) ? 0x3C2 : 0x3C3);
        else
            append(out, utf8proc_tolower(c));
    }
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    auto decompose = [](std::string_view text) -> std::string {
        std::string input(text);
        utf8proc_uint8_t* result = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(input.c_str()));
        if (!result)
            return {};
        std::string out(reinterpret_cast<const char*>(result));
        std::free(result);
        return out;
    };
    std::string left = decompose(a);
    std::string right = decompose(b);
    // A text that cannot be decomposed (ill-formed, or holding NUL) equals only itself.
    return !left.empty() && left == right;
}

bool isSpaceSeparator(char32_t character)
{
    return character <= 0x10FFFF && utf8proc_category(static_cast<utf8proc_int32_t>(character)) == UTF8PROC_CATEGORY_ZS;
}

} // namespace platform
