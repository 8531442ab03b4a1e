#pragma once
// COMPOUND_TEXT, the ISO 2022 based encoding in which Xlib clients (xterm among them) store a
// title that Latin-1 cannot hold, turned into UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace platform::x11 {

// The text in UTF-8: ASCII and the ISO 8859 right halves, JIS X 0201, GB 2312, JIS X 0208 and
// KS C 5601 in either half, UTF-8 segments, tabs and newlines. Absent when any part of it
// cannot be decoded: a malformed or unknown escape sequence, an extended segment, a
// directionality sequence, another control character, or a code that has no character.
std::optional<std::string> compoundTextToUtf8(std::string_view bytes);

} // namespace platform::x11
