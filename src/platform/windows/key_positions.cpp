/*
 * Translates macOS key codes and Carbon modifier masks into what the Windows keyboard calls take.
 * One constant table holds the positions; pcKeyAt searches it and usLetterAt narrows its answer to
 * letters, while modifierFlagAt and hotKeyModifiers work from constants of their own. Nothing here
 * changes state or calls the system. Command and Control become one key throughout, so the table,
 * the flags and the hot-key mask have to agree on that.
 */
#include "platform/windows/key_positions.h"

#include <windows.h>

#include <array>

namespace platform::windows {
namespace {

// Pairs a macOS key code with its PC key; several codes may share one PC key, as 55 and 59 do.
struct Position {
    KeyCode key;
    PcKey pc;
};

// Each key code appears once. The extended flag is part of a key's identity: scan code 0x53 is
// Delete with it and the keypad's decimal key without it, and 0x1C is the keypad's Enter with it
// and Return without it.
constexpr std::array POSITIONS = std::to_array<Position>({
    // Letters.
    {0, {0x1E, false, 'A'}}, {11, {0x30, false, 'B'}}, {8, {0x2E, false, 'C'}}, {2, {0x20, false, 'D'}},
    {14, {0x12, false, 'E'}}, {3, {0x21, false, 'F'}}, {5, {0x22, false, 'G'}}, {4, {0x23, false, 'H'}},
    {34, {0x17, false, 'I'}}, {38, {0x24, false, 'J'}}, {40, {0x25, false, 'K'}}, {37, {0x26, false, 'L'}},
    {46, {0x32, false, 'M'}}, {45, {0x31, false, 'N'}}, {31, {0x18, false, 'O'}}, {35, {0x19, false, 'P'}},
    {12, {0x10, false, 'Q'}}, {15, {0x13, false, 'R'}}, {1, {0x1F, false, 'S'}}, {17, {0x14, false, 'T'}},
    {32, {0x16, false, 'U'}}, {9, {0x2F, false, 'V'}}, {13, {0x11, false, 'W'}}, {7, {0x2D, false, 'X'}},
    {16, {0x15, false, 'Y'}}, {6, {0x2C, false, 'Z'}},
    // Digits of the main row.
    {29, {0x0B, false, '0'}}, {18, {0x02, false, '1'}}, {19, {0x03, false, '2'}}, {20, {0x04, false, '3'}},
    {21, {0x05, false, '4'}}, {23, {0x06, false, '5'}}, {22, {0x07, false, '6'}}, {26, {0x08, false, '7'}},
    {28, {0x09, false, '8'}}, {25, {0x0A, false, '9'}},
    // Punctuation, and the ISO key beside the left Shift.
    {50, {0x29, false, VK_OEM_3}}, {27, {0x0C, false, VK_OEM_MINUS}}, {24, {0x0D, false, VK_OEM_PLUS}},
    {33, {0x1A, false, VK_OEM_4}}, {30, {0x1B, false, VK_OEM_6}}, {42, {0x2B, false, VK_OEM_5}},
    {41, {0x27, false, VK_OEM_1}}, {39, {0x28, false, VK_OEM_7}}, {43, {0x33, false, VK_OEM_COMMA}},
    {47, {0x34, false, VK_OEM_PERIOD}}, {44, {0x35, false, VK_OEM_2}}, {10, {0x56, false, VK_OEM_102}},
    // Named keys.
    {49, {0x39, false, VK_SPACE}}, {48, {0x0F, false, VK_TAB}}, {36, {0x1C, false, VK_RETURN}},
    {51, {0x0E, false, VK_BACK}}, {117, {0x53, true, VK_DELETE}}, {114, {0x52, true, VK_INSERT}},
    {53, {0x01, false, VK_ESCAPE}}, {115, {0x47, true, VK_HOME}}, {119, {0x4F, true, VK_END}},
    {116, {0x49, true, VK_PRIOR}}, {121, {0x51, true, VK_NEXT}}, {126, {0x48, true, VK_UP}},
    {125, {0x50, true, VK_DOWN}}, {123, {0x4B, true, VK_LEFT}}, {124, {0x4D, true, VK_RIGHT}},
    {57, {0x3A, false, VK_CAPITAL}}, {71, {0x45, false, VK_NUMLOCK}},
    // Modifier keys: Command and Control both on the left Control, Option on the left Alt.
    {55, {0x1D, false, VK_LCONTROL}}, {59, {0x1D, false, VK_LCONTROL}}, {56, {0x2A, false, VK_LSHIFT}},
    {58, {0x38, false, VK_LMENU}}, {60, {0x36, false, VK_RSHIFT}}, {61, {0x38, true, VK_RMENU}},
    {62, {0x1D, true, VK_RCONTROL}},
    // Keypad.
    {82, {0x52, false, VK_NUMPAD0}}, {83, {0x4F, false, VK_NUMPAD1}}, {84, {0x50, false, VK_NUMPAD2}},
    {85, {0x51, false, VK_NUMPAD3}}, {86, {0x4B, false, VK_NUMPAD4}}, {87, {0x4C, false, VK_NUMPAD5}},
    {88, {0x4D, false, VK_NUMPAD6}}, {89, {0x47, false, VK_NUMPAD7}}, {91, {0x48, false, VK_NUMPAD8}},
    {92, {0x49, false, VK_NUMPAD9}}, {65, {0x53, false, VK_DECIMAL}}, {69, {0x4E, false, VK_ADD}},
    {78, {0x4A, false, VK_SUBTRACT}}, {67, {0x37, false, VK_MULTIPLY}}, {75, {0x35, true, VK_DIVIDE}},
    {76, {0x1C, true, VK_RETURN}},
    // Function keys.
    {122, {0x3B, false, VK_F1}}, {120, {0x3C, false, VK_F2}}, {99, {0x3D, false, VK_F3}},
    {118, {0x3E, false, VK_F4}}, {96, {0x3F, false, VK_F5}}, {97, {0x40, false, VK_F6}},
    {98, {0x41, false, VK_F7}}, {100, {0x42, false, VK_F8}}, {101, {0x43, false, VK_F9}},
    {109, {0x44, false, VK_F10}}, {103, {0x57, false, VK_F11}}, {111, {0x58, false, VK_F12}},
    {105, {0x64, false, VK_F13}}, {107, {0x65, false, VK_F14}}, {113, {0x66, false, VK_F15}},
    {106, {0x67, false, VK_F16}}, {64, {0x68, false, VK_F17}}, {79, {0x69, false, VK_F18}},
    {80, {0x6A, false, VK_F19}}, {90, {0x6B, false, VK_F20}},
});

} // namespace

// Returns a copy of the entry, found by a linear search, so the order of the table carries no
// meaning.
std::optional<PcKey> pcKeyAt(KeyCode key)
{
    for (const Position& position : POSITIONS)
        if (position.key == key)
            return position.pc;
    return std::nullopt;
}

std::optional<char16_t> usLetterAt(KeyCode key)
{
    std::optional<PcKey> pc = pcKeyAt(key);
    // Virtual keys of letters equal their upper-case ASCII codes, 0x41 to 0x5A, and no other key
    // of the table falls in that range. Key code 9 gives V, while 18 gives the digit 1 and is
    // turned away.
    if (!pc || pc->usVirtualKey < 'A' || pc->usVirtualKey > 'Z')
        return std::nullopt;
    return static_cast<char16_t>(pc->usVirtualKey);
}

// postKeyDown compares these flags to see whether a modifier is already down. With Command and
// Control both asked for, the first presses the left Control key and the second finds its flag
// set, so the key goes down once.
CGEventFlags modifierFlagAt(KeyCode key)
{
    switch (key) {
    case 55: // Command
    case 59: // Control
    case 62: // right Control
        return kCGEventFlagMaskControl;
    case 56: // Shift
    case 60:
        return kCGEventFlagMaskShift;
    case 58: // Option
    case 61:
        return kCGEventFlagMaskAlternate;
    // Zero matches no real modifier flag, so an ordinary key is never taken for one that sets a
    // flag itself.
    default:
        return 0;
    }
}

std::uint32_t hotKeyModifiers(std::uint32_t carbonModifiers)
{
    // Bits of Carbon's modifier mask; any bit not listed here is dropped.
    constexpr std::uint32_t cmdKey = 0x100;
    constexpr std::uint32_t shiftKey = 0x200;
    constexpr std::uint32_t optionKey = 0x800;
    constexpr std::uint32_t controlKey = 0x1000;
    std::uint32_t modifiers = 0;
    // Either bit or both give a single MOD_CONTROL: 0x300, Command with Shift, becomes MOD_CONTROL
    // | MOD_SHIFT, and so does 0x1300.
    if (carbonModifiers & (cmdKey | controlKey))
        modifiers |= MOD_CONTROL;
    if (carbonModifiers & optionKey)
        modifiers |= MOD_ALT;
    if (carbonModifiers & shiftKey)
        modifiers |= MOD_SHIFT;
    // Zero when no known bit is set; registerHotKey adds MOD_NOREPEAT to the result itself.
    return modifiers;
}

} // namespace platform::windows
