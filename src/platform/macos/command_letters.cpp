// The layout is asked anew for every chord, through UCKeyTranslate with the Command modifier,
// so that a change of layout between two runs (or two chords) is followed.
#include "platform/macos/command_letters.h"

#include <Carbon/Carbon.h>

#include <array>
#include <optional>

#include "platform/macos/keyboard_layout.h"

namespace platform::macos {
namespace {

struct LetterKey {
    KeyCode key;
    char16_t letter;
};

// The letters at their US (ANSI) positions: the program names a letter's key by that position.
constexpr std::array LETTER_KEYS = std::to_array<LetterKey>({
    {kVK_ANSI_A, u'a'}, {kVK_ANSI_B, u'b'}, {kVK_ANSI_C, u'c'}, {kVK_ANSI_D, u'd'}, {kVK_ANSI_E, u'e'},
    {kVK_ANSI_F, u'f'}, {kVK_ANSI_G, u'g'}, {kVK_ANSI_H, u'h'}, {kVK_ANSI_I, u'i'}, {kVK_ANSI_J, u'j'},
    {kVK_ANSI_K, u'k'}, {kVK_ANSI_L, u'l'}, {kVK_ANSI_M, u'm'}, {kVK_ANSI_N, u'n'}, {kVK_ANSI_O, u'o'},
    {kVK_ANSI_P, u'p'}, {kVK_ANSI_Q, u'q'}, {kVK_ANSI_R, u'r'}, {kVK_ANSI_S, u's'}, {kVK_ANSI_T, u't'},
    {kVK_ANSI_U, u'u'}, {kVK_ANSI_V, u'v'}, {kVK_ANSI_W, u'w'}, {kVK_ANSI_X, u'x'}, {kVK_ANSI_Y, u'y'},
    {kVK_ANSI_Z, u'z'},
});

// Every virtual key code of a keyboard (ANSI, ISO and JIS keys all lie below it).
constexpr KeyCode KEY_CODE_COUNT = 128;

// UCKeyTranslate takes the Carbon modifier mask shifted right by 8 bits.
constexpr UInt32 COMMAND_KEY_STATE = (cmdKey >> 8) & 0xFF;
static_assert(cmdKey == 0x100 && COMMAND_KEY_STATE == 1);
// The positions that paste and copy name (VK_V, VK_C).
static_assert(kVK_ANSI_V == 9 && kVK_ANSI_C == 8);

std::optional<char16_t> letterAt(KeyCode key)
{
    for (const LetterKey& letter : LETTER_KEYS)
        if (letter.key == key)
            return letter.letter;
    return std::nullopt;
}

// True when the key types exactly the letter (either case) with Command held.
bool typesWithCommand(const KeyboardLayout& layout, std::uint32_t keyboardType, KeyCode key, char16_t letter)
{
    KeyTranslation typed = translateKeyWithModifiers(layout, key, COMMAND_KEY_STATE, keyboardType);
    if (typed.status != noErr || typed.text.size() != 1)
        return false;
    char16_t unit = typed.text.front();
    return unit == letter || unit == letter - u'a' + u'A';
}

} // namespace

KeyCode commandKeyForLetter(KeyCode key)
{
    std::optional<char16_t> letter = letterAt(key);
    if (!letter)
        return key;
    KeyboardLayoutRef layout = copyCurrentKeyboardLayout();
    if (!layout)
        return key;
    std::uint32_t type = keyboardType();
    if (typesWithCommand(*layout, type, key, *letter))
        return key;
    for (KeyCode other = 0; other < KEY_CODE_COUNT; ++other)
        if (other != key && typesWithCommand(*layout, type, other, *letter))
            return other;
    return key;
}

} // namespace platform::macos
