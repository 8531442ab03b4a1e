#pragma once
// Chords as synthetic key events, plain or spaced for remote-desktop clients; paste and copy.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keys/key_tables.h"

namespace korvane {

// Remote-desktop clients by the frontmost application's identifier, matched exactly: a bundle
// identifier on macOS; on Linux a Wayland app id or the class part of WM_CLASS, which a client
// may spell differently, or change between releases, hence several for some; on Windows the
// executable's file name.
inline constexpr auto REMOTE_CLIENT_BUNDLES = std::to_array<std::string_view>({
    "com.microsoft.rdc.macos",
    // Remmina names itself the same way in both.
    "org.remmina.Remmina",
    // GNOME Connections goes by its program name; X capitalises the class.
    "gnome-connections",
    "Gnome-connections",
    // KRDC: its desktop entry name on Wayland, its program name on X.
    "org.kde.krdc",
    "krdc",
    // FreeRDP: the X11 and Wayland clients name themselves; the SDL client is known by its
    // metadata identifier since 3.16, and by its executable before (Debian renames it).
    "xfreerdp",
    "wlfreerdp",
    "com.freerdp.client.sdl3",
    "sdl-freerdp",
    "sdl-freerdp3",
    // TigerVNC's viewer: FLTK turns the class "vncviewer" into the app id "vncviewer" and the
    // X class "Vncviewer"; Debian's build sets a class of its own.
    "vncviewer",
    "Vncviewer",
    "TigerVNC Viewer",
    // Windows: Remote Desktop Connection, the session windows of the Remote Desktop client,
    // the VNC viewers of TigerVNC, RealVNC and UltraVNC, TightVNC's, Citrix Workspace's session.
    "mstsc.exe",
    "msrdc.exe",
    "vncviewer.exe",
    "tvnviewer.exe",
    "wfica32.exe",
});
inline constexpr std::uint32_t REMOTE_KEY_GAP_US = 40000;
inline constexpr std::uint32_t REMOTE_CLIPBOARD_SETTLE_US = 150000;

std::int32_t postChord(KeyCode key, CGEventFlags flags, bool spaced);
std::int32_t postSpacedChord(KeyCode key, CGEventFlags flags, std::uint32_t gap);
// True when a synthetic-input command may post: the process is trusted, and the system takes
// the events it posts.
bool mayPostEvents();
// The status of a synthetic-input command that may not post: 2 when the process lacks the
// permission or the system refuses its events (which it says), 1 when the window system itself
// could not be reached.
std::int32_t notTrustedStatus();
// The frontmost application's bundle identifier when it is a remote-desktop client.
std::optional<std::string> remoteClientInFront();
// "--paste" (VK_V, waiting for the clipboard) and "--copy" (VK_C).
std::int32_t postCommandChord(KeyCode key, bool waitForClipboard);

} // namespace korvane
