/*
 * Finds a layout's short name by searching the registry text for its description, and keeps the
 * seat's compiled keymap. sourceIdForDescription walks the layout blocks and their variants
 * through configItem, which cuts out tags with element. This is plain text search, not XML
 * parsing, so positions and limits are byte offsets into one text. compiledSeatKeymap works apart
 * from that and holds its result in static state.
 */
#include "platform/linux/wayland/layouts.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/keymaps.h"
#include "platform/linux/whole_file.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::wayland {
namespace {

// The text between <tag> and </tag> from position on, within the limit; and where it ends.
std::optional<std::pair<std::string, std::size_t>> element(std::string_view text, std::string_view tag, std::size_t from, std::size_t limit)
{
    std::string open = "<";
    open.append(tag).push_back('>');
    std::string close = "</";
    close.append(tag).push_back('>');
    std::size_t start = text.find(open, from);
    // The limit keeps a search inside its block: a tag that first opens in a later layout counts
    // as absent here.
    if (start == std::string_view::npos || start >= limit)
        return std::nullopt;
    start += open.size();
    std::size_t end = text.find(close, start);
    if (end == std::string_view::npos || end > limit)
        return std::nullopt;
    return std::make_pair(std::string(text.substr(start, end - start)), end + close.size());
}

// Replaces the five predefined XML entities.
std::string unescaped(std::string_view text)
{
    constexpr std::pair<std::string_view, char> ENTITIES[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string plain;
    // One pass, and replaced text is not looked at again: "&amp;lt;" becomes "&lt;", not "<".
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : ENTITIES)
            if (text.substr(i, entity.size()) == entity) {
                plain.push_back(character);
                i += entity.size();
                replaced = true;
                break;
            }
        if (!replaced)
            plain.push_back(text[i++]);
    }
    return plain;
}

// The name and description of the configItem that starts at from.
std::optional<std::pair<std::string, std::string>> configItem(std::string_view text, std::size_t from, std::size_t limit)
{
    auto item = element(text, "configItem", from, limit);
    if (!item)
        return std::nullopt;
    std::string_view body = item->first;
    // The offsets restart at 0 because body is a copy of the item's inside. The searched tag
    // includes its opening bracket, so a shortDescription is not taken for the description.
    auto name = element(body, "name", 0, body.size());
    auto description = element(body, "description", 0, body.size());
    if (!name || !description)
        return std::nullopt;
    return std::make_pair(name->first, unescaped(description->first));
}

} // namespace

std::optional<std::string> sourceIdForDescription(std::string_view registry, std::string_view description)
{
    // Blocks are tried in registry order and the first match wins, a layout's own description
    // before those of its variants.
    for (std::size_t at = registry.find("<layout>"); at != std::string_view::npos; at = registry.find("<layout>", at + 1)) {
        std::size_t end = registry.find("</layout>", at);
        if (end == std::string_view::npos)
            break;
        // The first configItem after the layout's opening is taken as the layout's own; its name
        // also prefixes the id of each variant.
        std::optional<std::pair<std::string, std::string>> layout = configItem(registry, at, end);
        if (!layout)
            continue;
        if (layout->second == description)
            return "xkb:" + layout->first;
        // Stopping at end keeps the next layout's variants from being credited to this one. A
        // variant nodeadkeys matched inside layout de gives "xkb:de(nodeadkeys)".
        for (std::size_t variant = registry.find("<variant>", at); variant != std::string_view::npos && variant < end;
             variant = registry.find("<variant>", variant + 1))
            if (std::optional<std::pair<std::string, std::string>> item = configItem(registry, variant, end); item && item->second == description)
                return "xkb:" + layout->first + "(" + item->first + ")";
    }
    return std::nullopt;
}

std::string layoutRegistry()
{
    // A variable that is set but empty counts as unset. An unreadable file gives empty text, in
    // which sourceIdForDescription finds no layout.
    const char* root = std::getenv("XKB_CONFIG_ROOT");
    return linux_backend::readWholeFile(std::string(root && *root ? root : "/usr/share/X11/xkb") + "/rules/evdev.xml")
        .value_or(std::string());
}

xkb_keymap* compiledSeatKeymap()
{
    struct KeymapFree {
        void operator()(xkb_keymap* keymap) const noexcept { xkb_keymap_unref(keymap); }
    };
    static bool compiled = false;
    static std::unique_ptr<xkb_keymap, KeymapFree> keymap;
    if (compiled)
        return keymap.get();
    // Set before the attempt, so a failure is remembered too: later calls return null without
    // asking the compositor again.
    compiled = true;
    std::optional<std::string> text = seatKeymap();
    xkb_context* context = text ? linux_backend::newQuietContext() : nullptr;
    if (!context)
        return nullptr;
    // The static pointer keeps ownership, so callers must not unref the returned keymap.
    keymap.reset(xkb_keymap_new_from_string(context, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // The keymap holds its own reference to the context, so dropping this one leaves it usable.
    xkb_context_unref(context);
    return keymap.get();
}

} // namespace platform::wayland
