#pragma once
// Accelerator texts ("CommandOrControl+Shift+Space") and the steps of a chord sequence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "keys/key_tables.h"

namespace korvane {

struct Chord {
    KeyCode key = 0;
    CGEventFlags flags = 0;
    bool operator==(const Chord&) const = default;
};

struct Sleep {
    std::uint32_t milliseconds = 0;
    bool operator==(const Sleep&) const = default;
};

// One step of a chord sequence: a chord, or a pause.
using ShortcutStep = std::variant<Chord, Sleep>;

// The pieces of an accelerator: split at "+", empty pieces dropped, each trimmed of Zs spaces
// and tabs, then lower-cased.
std::vector<std::string> normalisedPieces(std::string_view accelerator);

// The modifier flags the accelerator names; 0 when it names none.
CGEventFlags requiredFlags(std::string_view accelerator);
// The code of the accelerator's key: its first piece that is no modifier alias.
std::optional<KeyCode> mainKeyCode(std::string_view accelerator);
// The accelerator's modifiers as a Carbon hot-key modifier mask.
std::uint32_t carbonModifiers(std::string_view accelerator);
// A "sleep:<ms>" pause or a chord; nothing when the argument is neither.
std::optional<ShortcutStep> parseShortcutStep(std::string_view argument);

} // namespace korvane
