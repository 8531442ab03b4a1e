#pragma once

#include <cstdint>

namespace korvane {

// "--frontmost": the frontmost application and its focused window's title.
std::int32_t printFrontmost();

} // namespace korvane
