#pragma once
// UTF-8 and UTF-16 conversions that need no platform.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUtf8(std::string_view bytes);
// Decodes the code point at pos and moves past it. When the bytes there are ill-formed: nothing,
// and pos moves past their maximal subpart (the longest start of a well-formed sequence, at
// least one byte), so that each ill-formed part counts once.
std::optional<char32_t> decodeUtf8(std::string_view bytes, std::size_t& pos);
void appendUtf8(std::string& out, char32_t codePoint);
// Bytes read as UTF-8, each maximal subpart of an ill-formed sequence replaced by one U+FFFD
// (the Unicode standard's practice): "\xE2\x82A" becomes U+FFFD then "A".
std::string repairUtf8(std::string_view bytes);
// Well-formed UTF-8 to UTF-16 code units (ill-formed bytes become U+FFFD).
std::u16string utf8ToUtf16(std::string_view text);
// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

} // namespace korvane
