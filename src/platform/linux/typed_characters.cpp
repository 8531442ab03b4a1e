#include "platform/linux/typed_characters.h"

namespace platform::linux_backend {

xkb_keysym_t typedKeysym(char32_t character)
{
    if (character == U'\n' || character == U'\r')
        return XKB_KEY_Return;
    if (character == U'\t')
        return XKB_KEY_Tab;
    if (character < 0x20 || (character >= 0x7F && character < 0xA0))
        return XKB_KEY_NoSymbol;
    if ((character >= 0xD800 && character < 0xE000) || character > 0x10FFFF)
        return XKB_KEY_NoSymbol;
    return xkb_utf32_to_keysym(character);
}

} // namespace platform::linux_backend
