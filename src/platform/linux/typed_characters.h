#pragma once
// Which characters of a text are typed, and as what key symbol: the same rule for every way.

#include <string>
#include <string_view>

#include <xkbcommon/xkbcommon.h>

namespace platform::linux_backend {

// The key symbol that types the character: Return for a line break, Tab for a tab, the
// character's own symbol otherwise. XKB_KEY_NoSymbol for what is not typed: other control
// characters, which would act as editing keys on the document (BackSpace, Escape, Delete),
// surrogate halves and what is no character.
xkb_keysym_t typedKeysym(char32_t character);
// The characters of UTF-16 text; a lone half of a surrogate pair is no character.
std::u32string decodeUnits(std::u16string_view units);

} // namespace platform::linux_backend
