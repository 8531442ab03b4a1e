// The layout is asked anew for every chord, through UCKeyTranslate with the chord's modifier,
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
constexpr UInt32 CONTROL_KEY_STATE = (controlKey >> 8) & 0xFF;
static_assert(cmdKey == 0x100 && COMMAND_KEY_STATE == 1);
static_assert(controlKey == 0x1000 && CONTROL_KEY_STATE == 0x10);
// The positions that paste and copy name (VK_V, VK_C).
static_assert(kVK_ANSI_V == 9 && kVK_ANSI_C == 8);

std::optional<char16_t> letterAt(KeyCode key)
{
    for (const LetterKey& letter : LETTER_KEYS)
        if (letter.key == key)
            return letter.letter;
    return std::nullopt;
}

// What a chord's letter is looked up with.
struct Lookup {
    UInt32 modifierKeyState = 0;
    char16_t letter = 0;
    bool controlCharacterToo = false; // with Control, layouts give the letter's control character
};

// True when the key types exactly the letter (either case), or where allowed its control
// character, with the modifier held.
bool typesLetter(const KeyboardLayout& layout, std::uint32_t keyboardType, KeyCode key, const Lookup& lookup)
{
    KeyTranslation typed = translateKeyWithModifiers(layout, key, lookup.modifierKeyState, keyboardType);
    if (typed.status != noErr || typed.text.size() != 1)
        return false;
    char16_t unit = typed.text.front();
    if (unit == lookup.letter || unit == lookup.letter - u'a' + u'A')
        return true;
    if (!lookup.controlCharacterToo || unit != lookup.letter - u'a' + 1)
        return false;
    // Return, Tab, Delete and Escape type their control character without Control too: the
    // key of M is not Return.
    KeyTranslation plain = translateKeyWithModifiers(layout, key, 0, keyboardType);
    return !(plain.status == noErr && plain.text.size() == 1 && plain.text.front() == unit);
}

// The US position when it types the letter, else the lowest key code that does, on this layout.
std::optional<KeyCode> keyTypingLetter(const KeyboardLayout& layout, KeyCode usPosition, const Lookup& lookup)
{
    std::uint32_t type = keyboardType();
    if (typesLetter(layout, type, usPosition, lookup))
        return usPosition;
    for (KeyCode other = 0; other < KEY_CODE_COUNT; ++other)
        if (other != usPosition && typesLetter(layout, type, other, lookup))
            return other;
    return std::nullopt;
}

} // namespace

KeyCode chordKeyForLetter(KeyCode key, CGEventFlags modifiers)
{
    std::optional<char16_t> letter = letterAt(key);
    if (!letter)
        return key;
    Lookup lookup;
    lookup.letter = *letter;
    if (modifiers & kCGEventFlagMaskCommand) {
        lookup.modifierKeyState = COMMAND_KEY_STATE;
    } else if (modifiers & kCGEventFlagMaskControl) {
        lookup.modifierKeyState = CONTROL_KEY_STATE;
        lookup.controlCharacterToo = true;
    } else {
        return key;
    }
    if (KeyboardLayoutRef current = copyCurrentKeyboardLayout())
        if (std::optional<KeyCode> found = keyTypingLetter(*current, key, lookup))
            return *found;
    if (KeyboardLayoutRef ascii = copyAsciiCapableKeyboardLayout())
        if (std::optional<KeyCode> found = keyTypingLetter(*ascii, key, lookup))
            return *found;
    return key;
}

} // namespace platform::macos
