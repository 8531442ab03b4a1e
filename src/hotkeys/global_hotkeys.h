#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

// "KRVN", first character in the most significant byte.
inline constexpr std::uint32_t HOTKEY_SIGNATURE = (std::uint32_t{'K'} << 24) | (std::uint32_t{'R'} << 16) | (std::uint32_t{'V'} << 8) | std::uint32_t{'N'};

// "--hotkeys": registers the accelerators and reports their presses until input ends.
std::int32_t holdHotkeys(std::span<const std::string_view> accelerators);

} // namespace korvane
