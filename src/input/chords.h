#pragma once
// Chords as synthetic key events, plain or spaced for remote-desktop clients; paste and copy.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keys/key_tables.h"

namespace korvane {

inline constexpr std::array<std::string_view, 1> REMOTE_CLIENT_BUNDLES{"com.microsoft.rdc.macos"};
inline constexpr std::uint32_t REMOTE_KEY_GAP_US = 40000;
inline constexpr std::uint32_t REMOTE_CLIPBOARD_SETTLE_US = 150000;

std::int32_t postChord(KeyCode key, CGEventFlags flags, bool spaced);
std::int32_t postSpacedChord(KeyCode key, CGEventFlags flags, std::uint32_t gap);
// The status of a synthetic-input command that may not post: 2 when the process lacks the
// permission, 1 when the window system itself could not be reached.
std::int32_t notTrustedStatus();
// The frontmost application's bundle identifier when it is a remote-desktop client.
std::optional<std::string> remoteClientInFront();
// "--paste" (VK_V, waiting for the clipboard) and "--copy" (VK_C).
std::int32_t postCommandChord(KeyCode key, bool waitForClipboard);

} // namespace korvane
