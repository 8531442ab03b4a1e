// Not yet on xkbcommon: no layout.
#include "platform/input_sources.h"

namespace platform {

struct KeyboardLayout {};

void releaseKeyboardLayout(KeyboardLayout* layout) { delete layout; }
KeyboardLayoutRef copyCurrentKeyboardLayout() { return nullptr; }
std::uint32_t keyboardType() { return 0; }
KeyTranslation translateKeyCode(const KeyboardLayout&, KeyCode, std::uint32_t) { return {-1, {}}; }
std::optional<std::string> currentInputSourceId() { return std::nullopt; }

} // namespace platform
