#pragma once
// KWin's keymap, the one its fake input types in, and the layout in effect.

#include <cstdint>
#include <optional>
#include <string>

#include <xkbcommon/xkbcommon.h>

namespace platform::kde {

// The keymap that KWin gives clients, compiled once per run (the run's own reference); null
// when the seat has none or it does not compile.
xkb_keymap* kwinKeymap();
// The group in effect: KWin tells it on the session bus (org.kde.keyboard); the first without
// an answer. Asked once per run.
xkb_layout_index_t kwinGroup();
// The id of the layout in effect, as on X ("xkb:de"); nothing without a keymap or a match.
std::optional<std::string> kwinSourceId();

} // namespace platform::kde
