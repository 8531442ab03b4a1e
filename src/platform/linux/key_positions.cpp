#include "platform/linux/key_positions.h"

#include <array>
#include <string_view>

namespace platform::linux_backend {
namespace {

struct Position {
    KeyCode key;
    std::uint8_t evdev; // linux/input-event-codes.h
};

constexpr std::array POSITIONS = std::to_array<Position>({
    // Letters.
    {0, 30}, {1, 31}, {2, 32}, {3, 33}, {4, 35}, {5, 34}, {6, 44}, {7, 45}, {8, 46}, {9, 47},
    {11, 48}, {12, 16}, {13, 17}, {14, 18}, {15, 19}, {16, 21}, {17, 20}, {31, 24}, {32, 22},
    {34, 23}, {35, 25}, {37, 38}, {38, 36}, {40, 37}, {45, 49}, {46, 50},
    // Digits of the main row.
    {18, 2}, {19, 3}, {20, 4}, {21, 5}, {22, 7}, {23, 6}, {25, 10}, {26, 8}, {28, 9}, {29, 11},
    // Punctuation.
    {24, 13}, {27, 12}, {30, 27}, {33, 26}, {39, 40}, {41, 39}, {42, 43}, {43, 51}, {44, 53},
    {47, 52}, {50, 41},
    // The ISO key beside the left Shift.
    {10, 86},
    // Named keys.
    {36, 28}, {48, 15}, {49, 57}, {51, 14}, {53, 1}, {57, 58}, {71, 69}, {114, 110}, {115, 102},
    {116, 104}, {117, 111}, {119, 107}, {121, 109}, {123, 105}, {124, 106}, {125, 108}, {126, 103},
    // Modifier keys: Command and Control both on the left Control, Option on the left Alt.
    {55, 29}, {56, 42}, {58, 56}, {59, 29},
    // Keypad.
    {65, 83}, {67, 55}, {69, 78}, {75, 98}, {76, 96}, {78, 74}, {82, 82}, {83, 79}, {84, 80},
    {85, 81}, {86, 75}, {87, 76}, {88, 77}, {89, 71}, {91, 72}, {92, 73},
    // Function keys.
    {122, 59}, {120, 60}, {99, 61}, {118, 62}, {96, 63}, {97, 64}, {98, 65}, {100, 66},
    {101, 67}, {109, 68}, {103, 87}, {111, 88}, {105, 183}, {107, 184}, {113, 185}, {106, 186},
    {64, 187}, {79, 188}, {80, 189}, {90, 190},
});

} // namespace

std::uint8_t xKeycodeForKey(KeyCode key)
{
    for (const Position& position : POSITIONS)
        if (position.key == key)
            return static_cast<std::uint8_t>(position.evdev + 8);
    return 0;
}

std::optional<char32_t> usLetterAt(KeyCode key)
{
    // The letter rows of the US layout, by the evdev code of their first key.
    struct Row {
        std::uint8_t firstEvdev;
        std::string_view letters;
    };
    constexpr Row ROWS[] = {{16, "qwertyuiop"}, {30, "asdfghjkl"}, {44, "zxcvbnm"}};
    const std::uint8_t keycode = xKeycodeForKey(key);
    for (const Row& row : ROWS)
        if (keycode >= row.firstEvdev + 8 && keycode < row.firstEvdev + 8 + row.letters.size())
            return static_cast<char32_t>(row.letters[keycode - row.firstEvdev - 8]);
    return std::nullopt;
}

bool isModifierPosition(KeyCode key) { return key == 55 || key == 56 || key == 58 || key == 59; }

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
    default:
        return 0;
    }
}

} // namespace platform::linux_backend
