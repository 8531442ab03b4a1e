#pragma once
// UTF-8 inside, UTF-16 at the Win32 calls: the one place where the two meet.

#include <string>
#include <string_view>

namespace platform::windows {

// Invalid UTF-8 becomes U+FFFD; the program hands only checked text inward anyway.
std::wstring wideFromUtf8(std::string_view text);
// Lone surrogate halves become U+FFFD.
std::string utf8FromWide(std::wstring_view text);

} // namespace platform::windows
