#pragma once
// Which characters of a text are typed, and as what key symbol: the same rule for every way.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <xkbcommon/xkbcommon.h>

namespace platform::linux_backend {

// The key symbol that types the character: Return for a line break, Tab for a tab, the
// character's own symbol otherwise. XKB_KEY_NoSymbol for what is not typed: other control
// characters, which would act as editing keys on the document (BackSpace, Escape, Delete),
// surrogate halves and what is no character.
xkb_keysym_t typedKeysym(char32_t character);

// A text as the ways type it: whole code points (a lone half of a surrogate pair is no
// character), each line break (CR LF, a lone CR, a lone LF) one U'\n', and only the
// characters that typedKeysym types. Character i is due once the units up to unitEnds[i] have
// come; a CR LF pair is due with its CR.
struct TypedText {
    std::u32string characters;
    std::vector<std::size_t> unitEnds;
};
TypedText typedText(std::u16string_view units);

} // namespace platform::linux_backend
