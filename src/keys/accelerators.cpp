/*
 * Turns accelerator texts into key codes and modifier masks. normalisedPieces splits the text for
 * both requiredFlags and mainKeyCode, which sort its pieces by findAlias: an alias adds its flag,
 * and the first other piece is taken as the key. carbonModifiers and parseShortcutStep build on
 * these two, and no state is kept between calls.
 */
#include "keys/accelerators.h"

#include <array>

#include "text/numbers.h"
#include "text/utf8.h"
#include "platform/text.h"

namespace korvane {
namespace {

struct ModifierAlias {
    std::string_view name;
    CGEventFlags flag;
};

// Names must be lower case: findAlias compares them exactly with pieces that are already
// lower-cased.
inline constexpr std::array<ModifierAlias, 12> MODIFIER_ALIASES{{
    {"command", platform::kCGEventFlagMaskCommand},
    {"cmd", platform::kCGEventFlagMaskCommand},
    {"commandorcontrol", platform::kCGEventFlagMaskCommand},
    {"cmdorctrl", platform::kCGEventFlagMaskCommand},
    {"super", platform::kCGEventFlagMaskCommand},
    {"meta", platform::kCGEventFlagMaskCommand},
    {"control", platform::kCGEventFlagMaskControl},
    {"ctrl", platform::kCGEventFlagMaskControl},
    {"alt", platform::kCGEventFlagMaskAlternate},
    {"option", platform::kCGEventFlagMaskAlternate},
    {"altgr", platform::kCGEventFlagMaskAlternate},
    {"shift", platform::kCGEventFlagMaskShift},
}};

const ModifierAlias* findAlias(std::string_view piece)
{
    for (const ModifierAlias& alias : MODIFIER_ALIASES)
        if (alias.name == piece)
            return &alias;
    return nullptr;
}

bool isTrimmed(char32_t c) { return c == U'\t' || platform::isSpaceSeparator(c); }

// Trims Zs spaces and tabs at both ends; line breaks stay.
std::string_view trim(std::string_view piece)
{
    std::size_t begin = 0;
    while (begin < piece.size()) {
        std::size_t next = begin;
        std::optional<char32_t> c = decodeUtf8(piece, next);
        if (!c || !isTrimmed(*c))
            break;
        begin = next;
    }
    // end moves only past kept characters, so inner spaces survive: "a b " gives end 3. The loop
    // relies on decodeUtf8 to advance pos, and undecodable input counts as kept.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < piece.size();) {
        std::optional<char32_t> c = decodeUtf8(piece, pos);
        if (!c || !isTrimmed(*c))
            end = pos;
    }
    return piece.substr(begin, end - begin);
}

} // namespace

std::vector<std::string> normalisedPieces(std::string_view accelerator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        std::size_t plus = accelerator.find('+', start);
        std::size_t end = plus == std::string_view::npos ? accelerator.size() : plus;
        // Emptiness is tested before trimming: "a++b" gives two pieces, but "a+ +b" gives three,
        // the middle one blank.
        if (end > start)
            pieces.push_back(platform::lowercase(trim(accelerator.substr(start, end - start))));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    return pieces;
}

CGEventFlags requiredFlags(std::string_view accelerator)
{
    CGEventFlags flags = 0;
    for (const std::string& piece : normalisedPieces(accelerator))
        if (const ModifierAlias* alias = findAlias(piece))
            flags |= alias->flag;
    return flags;
}

std::optional<KeyCode> mainKeyCode(std::string_view accelerator)
{
    // The first piece that is no alias decides alone: "ctrl+foo+a" gives nothing, because "foo" is
    // not in the key table and "a" is never tried.
    for (const std::string& piece : normalisedPieces(accelerator))
        if (!findAlias(piece))
            return lookupKeyCode(piece);
    return std::nullopt;
}

std::uint32_t carbonModifiers(std::string_view accelerator)
{
    // Carbon numbers its modifier bits differently, so each flag is mapped singly: "cmd+shift"
    // turns 0x120000 into 0x300.
    CGEventFlags flags = requiredFlags(accelerator);
    std::uint32_t mask = 0;
    if (flags & platform::kCGEventFlagMaskCommand)
        mask |= 0x100;
    if (flags & platform::kCGEventFlagMaskControl)
        mask |= 0x1000;
    if (flags & platform::kCGEventFlagMaskAlternate)
        mask |= 0x800;
    if (flags & platform::kCGEventFlagMaskShift)
        mask |= 0x200;
    return mask;
}

std::optional<ShortcutStep> parseShortcutStep(std::string_view argument)
{
    constexpr std::string_view sleepPrefix = "sleep:";
    // The prefix is matched on the raw argument, so "Sleep:50" is read as a chord and yields
    // nothing.
    if (argument.starts_with(sleepPrefix)) {
        std::optional<std::uint32_t> milliseconds = parseUnsigned32(argument.substr(sleepPrefix.size()));
        if (!milliseconds)
            return std::nullopt;
        return Sleep{*milliseconds};
    }
    std::optional<KeyCode> key = mainKeyCode(argument);
    // Modifiers alone, as in "ctrl+shift", make no chord.
    if (!key)
        return std::nullopt;
    return Chord{*key, requiredFlags(argument)};
}

} // namespace korvane
