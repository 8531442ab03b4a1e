/*
 * Compiles xkbcommon's default keymap and builds input-source ids from comma-separated layout and
 * variant lists, with the default id read from the same environment variables that the default
 * keymap's compilation consults.
 */
#include "platform/linux/keymaps.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

namespace platform::linux_backend {
namespace {

void discardLog(xkb_context*, xkb_log_level, const char*, va_list) {}

// Splits a comma-separated list of names.
std::vector<std::string> splitNames(std::string_view list)
{
    // Empty names keep their place, so that an index means the same group in the layout and
    // variant lists: ",nodeadkeys" gives "" and "nodeadkeys", and an empty list gives one empty
    // name.
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = list.find(',', start);
        names.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return names;
        start = comma + 1;
    }
}

} // namespace

xkb_context* newQuietContext()
{
    // Without flags the context lets XKB_DEFAULT_* supply missing names, which defaultSourceId
    // relies on to match defaultKeymap.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context)
        xkb_context_set_log_fn(context, discardLog);
    return context;
}

// The caller owns the returned keymap and must unref it.
xkb_keymap* defaultKeymap()
{
    xkb_context* context = newQuietContext();
    if (!context)
        return nullptr;
    // The keymap keeps its own reference to the context.
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return keymap;
}

std::optional<std::string> sourceIdForGroup(std::string_view layouts, std::string_view variants, std::size_t group)
{
    std::vector<std::string> layoutNames = splitNames(layouts);
    if (group >= layoutNames.size() || layoutNames[group].empty())
        return std::nullopt;
    // Layouts "us,de" with variants ",nodeadkeys" give "xkb:de(nodeadkeys)" for group 1 and
    // "xkb:us" for group 0.
    std::string id = "xkb:" + layoutNames[group];
    std::vector<std::string> variantNames = splitNames(variants);
    // The variant list may be shorter than the layout list; groups past its end have no variant.
    if (group < variantNames.size() && !variantNames[group].empty())
        id += "(" + variantNames[group] + ")";
    return id;
}

// xkbcommon takes XKB_DEFAULT_LAYOUT, else "us", and XKB_DEFAULT_VARIANT only together with a
// layout from the environment.
std::optional<std::string> defaultSourceId()
{
    const char* layouts = std::getenv("XKB_DEFAULT_LAYOUT");
    if (!layouts || !*layouts)
        return sourceIdForGroup("us", "", 0);
    const char* variants = std::getenv("XKB_DEFAULT_VARIANT");
    // Only the first layout is named: "fr,us" gives "xkb:fr".
    return sourceIdForGroup(layouts, variants ? variants : "", 0);
}

} // namespace platform::linux_backend
