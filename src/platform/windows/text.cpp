// Unicode text operations through the NLS calls of Windows, locale-independent.
#include "platform/text.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

// NFD, so that precomposed and combining spellings compare equal.
std::wstring decomposed(std::string_view text)
{
    const std::wstring wide = windows::wideFromUtf8(text);
    if (wide.empty())
        return wide;
    int size = NormalizeString(NormalizationD, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    for (int attempt = 0; attempt < 3 && size > 0; ++attempt) {
        std::wstring result(static_cast<std::size_t>(size), L'\0');
        const int written = NormalizeString(NormalizationD, wide.data(), static_cast<int>(wide.size()), result.data(), size);
        if (written > 0) {
            result.resize(static_cast<std::size_t>(written));
            return result;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        size = -written;
    }
    return wide;
}

// The Zs characters of Unicode 15.
constexpr std::array<char32_t, 17> SPACE_SEPARATORS = {
    0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
    0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000,
};

} // namespace

std::string lowercase(std::string_view text)
{
    const std::wstring wide = windows::wideFromUtf8(text);
    if (wide.empty())
        return {};
    // The invariant locale's simple mapping, plus the one full mapping of the default table
    // that is not simple: U+0130 becomes "i" and a combining dot above.
    std::wstring expanded;
    for (wchar_t unit : wide) {
        if (unit == 0x0130)
            expanded += L"i\u0307";
        else
            expanded.push_back(unit);
    }
    const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, expanded.data(), static_cast<int>(expanded.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0)
        return windows::utf8FromWide(expanded);
    std::wstring lower(static_cast<std::size_t>(size), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, expanded.data(), static_cast<int>(expanded.size()), lower.data(),
                  size, nullptr, nullptr, 0);
    return windows::utf8FromWide(lower);
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return decomposed(a) == decomposed(b); }

bool isSpaceSeparator(char32_t character)
{
    return std::find(SPACE_SEPARATORS.begin(), SPACE_SEPARATORS.end(), character) != SPACE_SEPARATORS.end();
}

} // namespace platform
