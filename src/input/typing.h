#pragma once

#include <cstdint>
#include <string_view>

namespace korvane {

// "--type": types the text (UTF-8) as Unicode keyboard events.
std::int32_t typeText(std::string_view text);

} // namespace korvane
