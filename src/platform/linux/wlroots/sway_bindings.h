#pragma once
// Hot keys on sway are bindings of the helper's own whose command does nothing ("nop" and a
// marker): sway reports each run of one as a binding event. A run's bindings are listed in a
// record in XDG_RUNTIME_DIR, so that another run sees which hot keys are held and whether one is
// down, and so that bindings left by a run that died are taken away: by its guardian, else by
// the next run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/window_system_calls.h"

namespace platform::wlroots {

// sway's name for a combination: its modifiers (Control, Mod1, Shift) and an X keycode, as
// "Control+Shift+65".
std::string swayCombination(linux_backend::ModifierKeys modifiers, std::uint8_t xKeycode);

// A binding of the configuration: its modifier names (as sway spells them in its answers:
// Shift, Control, Mod1, Mod4, ...) in canonical order, and its key (a keycode of bindcode, a
// key symbol name of bindsym).
struct ConfigBinding {
    std::vector<std::string> modifiers;
    std::optional<std::uint32_t> keycode;
    std::string keysym;
    bool operator==(const ConfigBinding&) const = default;
};
// The bindings of the default mode in a configuration's text ($variables expanded; bindings of
// other modes and of included files are not there).
std::vector<ConfigBinding> configBindings(std::string_view config);

struct SwayHotKey {
    std::uint32_t id = 0;
    linux_backend::ModifierKeys modifiers = 0;
    std::uint8_t xKeycode = 0;
};

enum class BindResult { bound, held, refused, lost };
// Binds the hot key's press and release on the connection: held when the configuration or a
// live run of the helper holds the combination already.
BindResult bindSwayHotKey(int fd, const SwayHotKey& hotKey);

// What a binding event means for this run: the id of its hot key and whether it is the press.
struct SwayHotKeyEvent {
    std::uint32_t id = 0;
    bool press = false;
};
std::optional<SwayHotKeyEvent> ownHotKeyEvent(std::string_view command);
// Notes that one of this run's hot keys went down or up, for the release watchers of others.
void noteSwayHotKeyState(std::uint32_t id, bool down);

// The modifier keys of the hot keys of live runs that are down now; nothing when no live run
// holds a hot key (sway tells of no other release).
std::optional<linux_backend::ModifierKeys> heldSwayHotKeyModifiers();

// The record's path for this sway (exposed for the tests); nothing without XDG_RUNTIME_DIR.
std::optional<std::string> swayRecordPath();

} // namespace platform::wlroots
