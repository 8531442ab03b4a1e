#include "keys/key_tables.h"

namespace korvane {

// In definition order; the order carries no meaning for lookups.
const std::array<NamedKey, 103> ANSI_KEY_CODES{{
    // Letters: the key of that letter on the US layout.
    {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34},
    {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12},
    {"r", 15}, {"s", 1}, {"t", 17}, {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6},
    // Digits of the main row.
    {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26},
    {"8", 28}, {"9", 25},
    // Punctuation: what the key types unshifted on the US layout.
    {"`", 50}, {"-", 27}, {"=", 24}, {"[", 33}, {"]", 30}, {"\\", 42}, {";", 41}, {"'", 39},
    {",", 43}, {".", 47}, {"/", 44},
    // Named keys.
    {"space", 49}, {"tab", 48}, {"return", 36}, {"enter", 36}, {"backspace", 51}, {"delete", 117},
    {"insert", 114}, {"escape", 53}, {"esc", 53}, {"home", 115}, {"end", 119}, {"pageup", 116},
    {"pagedown", 121}, {"up", 126}, {"down", 125}, {"left", 123}, {"right", 124},
    {"capslock", 57}, {"numlock", 71},
    // Keypad; code 90 is F20, so 8 and 9 skip it.
    {"num0", 82}, {"num1", 83}, {"num2", 84}, {"num3", 85}, {"num4", 86}, {"num5", 87},
    {"num6", 88}, {"num7", 89}, {"num8", 91}, {"num9", 92}, {"numdec", 65}, {"numadd", 69},
    {"numsub", 78}, {"nummult", 67}, {"numdiv", 75}, {"numenter", 76},
    // Function keys.
    {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98},
    {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105},
    {"f14", 107}, {"f15", 113}, {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90},
    // The additional key of ISO keyboards.
    {"isosection", 10},
}};

std::optional<KeyCode> lookupKeyCode(std::string_view name)
{
    for (const NamedKey& entry : ANSI_KEY_CODES)
        if (entry.name == name)
            return entry.code;
    return std::nullopt;
}

} // namespace korvane
