#include "text/utf8.h"

namespace korvane {

namespace {

// What a lead byte starts: the number of bytes of its sequence, the bits it carries, and the
// range its second byte must fall in; the ranges leave out overlong forms, surrogates and code
// points above U+10FFFF, so every later byte only needs to be a continuation byte.
struct Lead {
    std::size_t length = 0; // 0: the byte can start no sequence
    char32_t bits = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

Lead leadOf(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, static_cast<char32_t>(byte & 0x1F)};
    if (byte == 0xE0)
        return {3, 0, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0xD, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, static_cast<char32_t>(byte & 0x0F)};
    if (byte == 0xF0)
        return {4, 0, 0x90, 0xBF};
    if (byte == 0xF4)
        return {4, 4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, static_cast<char32_t>(byte & 0x07)};
    return {};
}

} // namespace

std::optional<char32_t> decodeUtf8(std::string_view bytes, std::size_t& pos)
{
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byteAt(pos);
    if (first < 0x80) {
        ++pos;
        return first;
    }
    const Lead lead = leadOf(first);
    ++pos;
    if (lead.length == 0)
        return std::nullopt;
    char32_t codePoint = lead.bits;
    // Each byte that can still continue the sequence is taken; the first that cannot ends the
    // ill-formed part there (it starts whatever comes next).
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (pos >= bytes.size())
            return std::nullopt;
        const unsigned char next = byteAt(pos);
        const bool fits = i == 1 ? next >= lead.secondLow && next <= lead.secondHigh : (next & 0xC0) == 0x80;
        if (!fits)
            return std::nullopt;
        codePoint = (codePoint << 6) | (next & 0x3F);
        ++pos;
    }
    return codePoint;
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();)
        if (!decodeUtf8(bytes, pos))
            return false;
    return true;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::optional<char32_t> c = decodeUtf8(bytes, pos);
        appendUtf8(out, c ? *c : U'\uFFFD');
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = decodeUtf8(text, pos).value_or(U'\uFFFD');
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

std::string utf16ToUtf8(std::u16string_view units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace korvane
