// Unicode text operations through CoreFoundation: lower-case mapping without a locale,
// canonical equivalence by canonical decomposition, and a built-in table of the Zs characters.
#include "platform/text.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/macos/core_foundation.h"

namespace platform {
namespace {

// The length of the well-formed UTF-8 sequence at pos, appending its UTF-16 code units to out;
// 0 (nothing appended) when the bytes there are ill-formed.
std::size_t decodeUtf8At(std::string_view text, std::size_t pos, std::vector<UniChar>& out)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(pos);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        out.push_back(lead);
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    if (codePoint < 0x10000) {
        out.push_back(static_cast<UniChar>(codePoint));
    } else {
        codePoint -= 0x10000;
        out.push_back(static_cast<UniChar>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<UniChar>(0xDC00 + (codePoint & 0x3FF)));
    }
    return length;
}

// The whole text as UTF-16; nothing when it is not well-formed UTF-8.
std::optional<std::vector<UniChar>> utf16FromUtf8(std::string_view text)
{
    std::vector<UniChar> units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = decodeUtf8At(text, pos, units);
        if (length == 0)
            return std::nullopt;
        pos += length;
    }
    return units;
}

// A mutable copy of the UTF-16 text, for the in-place CF transformations.
macos::CFOwned<CFMutableStringRef> createMutableString(const std::vector<UniChar>& units)
{
    macos::CFOwned<CFStringRef> string = macos::createCFString(units.data(), units.size());
    if (!string)
        return {};
    return macos::adoptCF(CFStringCreateMutableCopy(kCFAllocatorDefault, 0, string.get()));
}

// The full lower-case mapping of a well-formed run; the run unchanged should CF fail.
std::string lowercaseRun(const std::vector<UniChar>& units)
{
    macos::CFOwned<CFMutableStringRef> string = createMutableString(units);
    if (!string)
        return macos::utf8FromUtf16(units.data(), units.size());
    CFStringLowercase(string.get(), nullptr); // no locale: the Unicode default mapping
    return macos::textFromCFString(string.get());
}

} // namespace

std::string lowercase(std::string_view text)
{
    // Well-formed runs are mapped; ill-formed bytes are kept as they are.
    std::string out;
    out.reserve(text.size());
    std::vector<UniChar> run;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = decodeUtf8At(text, pos, run);
        if (length > 0) {
            pos += length;
            continue;
        }
        if (!run.empty()) {
            out += lowercaseRun(run);
            run.clear();
        }
        out.push_back(text[pos]);
        ++pos;
    }
    if (!run.empty())
        out += lowercaseRun(run);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // A text that is not well-formed UTF-8 equals only itself.
    std::optional<std::vector<UniChar>> left = utf16FromUtf8(a);
    std::optional<std::vector<UniChar>> right = utf16FromUtf8(b);
    if (!left || !right)
        return false;
    macos::CFOwned<CFMutableStringRef> leftString = createMutableString(*left);
    macos::CFOwned<CFMutableStringRef> rightString = createMutableString(*right);
    if (!leftString || !rightString)
        return false;
    CFStringNormalize(leftString.get(), kCFStringNormalizationFormD);
    CFStringNormalize(rightString.get(), kCFStringNormalizationFormD);
    return CFStringCompare(leftString.get(), rightString.get(), 0) == kCFCompareEqualTo;
}

bool isSpaceSeparator(char32_t character)
{
    // General category Zs (Unicode 6.3 and later; unchanged through Unicode 15).
    switch (character) {
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return character >= 0x2000 && character <= 0x200A;
    }
}

} // namespace platform
