#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

// Runs the one command that the arguments (without the program path) name, after checking its
// arguments, and answers the exit status. Standard output is made line-buffered first.
std::int32_t runCommand(std::span<const std::string_view> arguments);

} // namespace korvane
