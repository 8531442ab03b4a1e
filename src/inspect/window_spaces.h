#pragma once

#include <cstdint>

namespace korvane {

// "--window-spaces": the Spaces a window is on and all Spaces of type 0.
std::int32_t printWindowSpaces(std::int64_t windowNumber);

} // namespace korvane
