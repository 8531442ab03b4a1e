#pragma once
// Unicode text operations. Texts are UTF-8.

#include <string>
#include <string_view>

namespace platform {

// The Unicode default (full) lower-case mapping, independent of any locale.
std::string lowercase(std::string_view text);
// True when the two texts are the same up to canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
// True for the space characters of general category Zs.
bool isSpaceSeparator(char32_t character);

} // namespace platform
