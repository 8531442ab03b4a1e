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

std::u32string decodeUnits(std::u16string_view units)
{
    std::u32string characters;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            characters.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            characters.push_back(unit);
        }
    }
    return characters;
}

} // namespace platform::linux_backend
