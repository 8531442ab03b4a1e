#pragma once
// The number grammar of command arguments: an optional "+" or "-", then ASCII digits only.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

// An unsigned 16-bit number; with "-" only zero passes.
std::optional<std::uint16_t> parsePort(std::string_view text);
// A signed 64-bit number.
std::optional<std::int64_t> parseWindowNumber(std::string_view text);
// An unsigned 32-bit number; with "-" only zero passes.
std::optional<std::uint32_t> parseUnsigned32(std::string_view text);

} // namespace korvane
