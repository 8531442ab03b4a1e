#include "platform/linux/wlroots/typing_keymap.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/linux/keymaps.h"
#include "platform/linux/typed_characters.h"
#include "platform/linux/wayland/layouts.h"

namespace platform::wlroots {
namespace {

using linux_backend::typedKeysym;

std::string text(xkb_keymap* keymap)
{
    std::unique_ptr<char, decltype(&std::free)> string(xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    return string ? std::string(string.get()) : std::string();
}

// Where the section that starts with this word closes: the "};" at the start of a line after it.
std::optional<std::size_t> sectionEnd(const std::string& keymap, const char* section)
{
    std::size_t start = keymap.find(section);
    if (start == std::string::npos)
        return std::nullopt;
    std::size_t end = keymap.find("\n};", start);
    if (end == std::string::npos)
        return std::nullopt;
    return end + 1;
}

std::string keysymName(xkb_keysym_t keysym)
{
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0)
        std::snprintf(name, sizeof name, "0x%08x", keysym);
    return name;
}

} // namespace

KeymapRef userKeymap()
{
    if (xkb_keymap* seat = wayland::compiledSeatKeymap())
        return KeymapRef(xkb_keymap_ref(seat));
    return KeymapRef(linux_backend::defaultKeymap());
}

std::optional<Stroke> findStroke(xkb_keymap* keymap, char32_t character)
{
    const xkb_keysym_t wanted = typedKeysym(character);
    if (wanted == XKB_KEY_NoSymbol)
        return std::nullopt;
    const xkb_keycode_t lowest = std::max(xkb_keymap_min_keycode(keymap), LOWEST_KEYCODE);
    const xkb_keycode_t highest = std::min(xkb_keymap_max_keycode(keymap), HIGHEST_KEYCODE);
    std::optional<Stroke> best;
    int bestCost = 0;
    for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts(keymap) && !best; ++group) {
        for (xkb_keycode_t keycode = lowest; keycode <= highest; ++keycode) {
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, keycode, group); ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, keycode, group, level, &syms) != 1 || syms[0] != wanted)
                    continue;
                xkb_mod_mask_t masks[8];
                std::size_t count = xkb_keymap_key_get_mods_for_level(keymap, keycode, group, level, masks, 8);
                for (std::size_t i = 0; i < count; ++i) {
                    int cost = __builtin_popcount(masks[i]);
                    if (!best || cost < bestCost) {
                        best = Stroke{keycode, masks[i], group};
                        bestCost = cost;
                    }
                }
            }
        }
    }
    return best;
}

std::vector<xkb_keycode_t> spareKeycodes(xkb_keymap* keymap)
{
    // Keys of the XF86 range (media, launchers) type nothing, and nothing presses them on the
    // helper's keyboard while it types: the keyboard and its keymap are the helper's own. Taking
    // them too gives about a hundred keycodes within 8-255 where a PC keymap leaves some twenty
    // empty. Modifier, function and editing keys stay where they are.
    auto freeSymbol = [](xkb_keysym_t keysym) { return keysym >= 0x1008FF00 && keysym <= 0x1008FFFF; };
    std::vector<xkb_keycode_t> spare;
    for (xkb_keycode_t keycode = LOWEST_KEYCODE; keycode <= HIGHEST_KEYCODE; ++keycode) {
        bool kept = false;
        if (keycode >= xkb_keymap_min_keycode(keymap) && keycode <= xkb_keymap_max_keycode(keymap))
            for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts_for_key(keymap, keycode) && !kept; ++group)
                for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, keycode, group) && !kept; ++level) {
                    const xkb_keysym_t* syms = nullptr;
                    int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, group, level, &syms);
                    for (int i = 0; i < count && !kept; ++i)
                        kept = !freeSymbol(syms[i]);
                }
        if (!kept)
            spare.push_back(keycode);
    }
    return spare;
}

KeymapTurn buildTurn(xkb_context* context, xkb_keymap* user, std::span<const char32_t> wanted, const std::vector<Binding>& kept)
{
    KeymapTurn turn;
    std::string keymap = text(user);
    std::optional<std::size_t> keycodesEnd = sectionEnd(keymap, "xkb_keycodes");
    std::optional<std::size_t> symbolsEnd = sectionEnd(keymap, "xkb_symbols");
    if (!keycodesEnd || !symbolsEnd || *symbolsEnd < *keycodesEnd)
        return turn;
    const std::vector<xkb_keycode_t> spare = spareKeycodes(user);
    auto isSpare = [&](xkb_keycode_t keycode) { return std::find(spare.begin(), spare.end(), keycode) != spare.end(); };
    // What is kept must still be ours to keep: a spare keycode, characters no key types.
    std::vector<Binding> bindings;
    for (const Binding& binding : kept) {
        bool valid = isSpare(binding.keycode) && !binding.characters.empty() && binding.characters.size() <= 2;
        for (char32_t character : binding.characters)
            valid = valid && typedKeysym(character) != XKB_KEY_NoSymbol && !findStroke(user, character);
        bool duplicate = std::any_of(bindings.begin(), bindings.end(), [&](const Binding& other) { return other.keycode == binding.keycode; });
        if (valid && !duplicate)
            bindings.push_back(binding);
    }
    std::vector<bool> used(bindings.size(), false);
    auto boundAt = [&](char32_t character) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < bindings.size(); ++i)
            if (bindings[i].characters.find(character) != std::u32string::npos)
                return i;
        return std::nullopt;
    };
    // The binding that takes the next new character beside the one it has, if any.
    std::optional<std::size_t> open;
    std::size_t taken = 0;
    for (; taken < wanted.size(); ++taken) {
        const char32_t character = wanted[taken];
        if (typedKeysym(character) == XKB_KEY_NoSymbol || findStroke(user, character))
            continue;
        if (std::optional<std::size_t> at = boundAt(character)) {
            used[*at] = true;
            continue;
        }
        if (open) {
            bindings[*open].characters.push_back(character);
            open.reset();
            continue;
        }
        // An empty spare keycode first; else one whose kept characters this turn does not need.
        std::optional<std::size_t> place;
        for (xkb_keycode_t keycode : spare)
            if (std::none_of(bindings.begin(), bindings.end(), [&](const Binding& binding) { return binding.keycode == keycode; })) {
                bindings.push_back({keycode, {}});
                used.push_back(false);
                place = bindings.size() - 1;
                break;
            }
        if (!place)
            for (std::size_t i = 0; i < bindings.size() && !place; ++i)
                if (!used[i]) {
                    bindings[i].characters.clear();
                    turn.rebinds = true;
                    place = i;
                }
        if (!place)
            break;
        bindings[*place].characters.push_back(character);
        used[*place] = true;
        open = place;
    }
    turn.placed = taken;
    std::string names;
    std::string symbols;
    for (const Binding& binding : bindings) {
        const char* known = xkb_keymap_key_get_name(user, binding.keycode);
        std::string name = known ? known : "K" + std::to_string(binding.keycode);
        if (!known)
            names += "\t<" + name + "> = " + std::to_string(binding.keycode) + ";\n";
        // Replaces what the key had (an XF86 symbol) in every group; the helper's modifier state
        // never holds Caps Lock, so a case pair needs no type of its own.
        const bool pair = binding.characters.size() > 1;
        symbols += "\toverride key <" + name + "> { type= \"" + (pair ? "TWO_LEVEL" : "ONE_LEVEL") + "\", symbols[Group1]= [ " +
                   keysymName(typedKeysym(binding.characters[0]));
        if (pair)
            symbols += ", " + keysymName(typedKeysym(binding.characters[1]));
        symbols += " ] };\n";
    }
    keymap.insert(*symbolsEnd, symbols);
    keymap.insert(*keycodesEnd, names);
    // Keycodes above the keymap's own maximum need a maximum that covers them.
    if (xkb_keymap_max_keycode(user) < HIGHEST_KEYCODE) {
        const std::string line = "maximum = ";
        std::size_t at = keymap.find(line, keymap.find("xkb_keycodes"));
        std::size_t end = at == std::string::npos ? at : keymap.find(';', at);
        if (end != std::string::npos)
            keymap.replace(at, end - at, line + std::to_string(HIGHEST_KEYCODE));
    }
    turn.keymap = KeymapRef(xkb_keymap_new_from_string(context, keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS));
    turn.text = std::move(keymap);
    turn.bindings = std::move(bindings);
    return turn;
}

} // namespace platform::wlroots
