#pragma once
// Tagged lines on standard output.

#include <string>
#include <string_view>

namespace korvane {

// The value with every character that common line readers split on (LF, CR, VT, FF, FS, GS,
// RS, U+0085, U+2028, U+2029) replaced by a space, so that outside text can never start a
// line of its own.
std::string lineSafe(std::string_view value);
// Prints the tag (ending in its own blank where a value follows) and the line-safe value as
// one line; false when it could not be written.
bool printTagged(std::string_view tag, std::string_view value);

} // namespace korvane
