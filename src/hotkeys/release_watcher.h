#pragma once

#include <cstdint>
#include <string_view>

namespace korvane {

// "--watch-release": reports when a modifier of the held accelerator is let go.
std::int32_t watchRelease(std::string_view accelerator);

} // namespace korvane
