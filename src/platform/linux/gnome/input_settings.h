#pragma once
// GNOME's input sources (org.gnome.desktop.input-sources), read through GSettings: the layouts
// that the user chose, and which is in effect. GNOME's shell makes the keymap of the seat from
// them and keeps the source in effect first in the most-recently-used list; the compositor tells
// the group in effect only to the focused client.

#include <optional>
#include <string>
#include <vector>

namespace platform::gnome {

struct InputSourceSettings {
    // The sources in the user's order, as input-source ids ("xkb:de", "xkb:fr(oss)"); a source
    // of an input method reads "ibus:" and its engine.
    std::vector<std::string> sources;
    // The id of the source in effect: the first of the most recently used that is still among
    // the sources, else the first source.
    std::optional<std::string> current;
};

// The settings, read once per run; nothing when GSettings or the schema cannot be had.
const std::optional<InputSourceSettings>& inputSourceSettings();
// The id of a GNOME source ("xkb", "de+nodeadkeys") in the helper's form ("xkb:de(nodeadkeys)").
std::string sourceIdOf(const std::string& type, const std::string& name);

} // namespace platform::gnome
