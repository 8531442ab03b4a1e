/*
 * Splits UTF-16 text into the code points to type, noting where each ends; typedText drops
 * whatever typedKeysym gives no symbol, so both follow one rule.
 */
#include "platform/linux/typed_characters.h"

namespace platform::linux_backend {
namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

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

TypedText typedText(std::u16string_view units)
{
    TypedText text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t character = units[i];
        // An unpaired half keeps its own value here and is dropped below, where typedKeysym
        // refuses it.
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            character = 0x10000 + ((character - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        // The line feed of a CR LF pair: the pair's Return went with its carriage return.
        if (character == U'\n' && i > 0 && units[i - 1] == u'\r')
            continue;
        if (typedKeysym(character) == XKB_KEY_NoSymbol)
            continue;
        text.characters.push_back(character == U'\r' ? U'\n' : character);
        // For a pair, i already stands on the low half, so the end counts both units; dropped
        // characters add to neither vector, which keeps the indexes matched.
        text.unitEnds.push_back(i + 1);
    }
    return text;
}

} // namespace platform::linux_backend
