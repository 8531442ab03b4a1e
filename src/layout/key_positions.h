#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

// "--key-positions": which key of the key table types each requested text.
std::int32_t printKeyPositions(std::span<const std::string_view> requests);

} // namespace korvane
