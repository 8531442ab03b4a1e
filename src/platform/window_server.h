#pragma once
// The window server's Spaces (virtual desktops).

#include <cstdint>
#include <optional>

#include "platform/value.h"

namespace platform {

// The helper's connection to the window server.
std::int32_t mainConnectionId();
// The Spaces that a window is on: the window number goes in a one-number array with the
// selector mask. Normally an array of numbers; nothing when the window server gives nothing.
std::optional<Value> copySpacesForWindows(std::int32_t connection, std::uint32_t selectorMask, std::int64_t windowNumber);
// One dictionary per display; under "Spaces" an array of dictionaries with "type" and
// "ManagedSpaceID". Nothing when the window server gives nothing.
std::optional<Value> copyManagedDisplaySpaces(std::int32_t connection);

} // namespace platform
