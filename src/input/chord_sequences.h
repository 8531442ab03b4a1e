#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

// "--send-chord": parses every step, then performs them in order.
std::int32_t sendChords(std::span<const std::string_view> steps);

} // namespace korvane
