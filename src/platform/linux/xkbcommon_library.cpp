// The calls of libxkbcommon that the backend makes, each forwarding to the library loaded with
// dlopen on first use, so that a command that needs no keymap starts without mapping and
// relocating it (the release executable then does not link it at all). They
// are defined with the library's own declarations in view, so a signature that differs does not
// compile; a call of libxkbcommon that is not here does not link.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// The name with the ABI version is the one that a runtime package installs; the plain .so name
// usually comes with the development files only.
constexpr const char* LIBRARY = "libxkbcommon.so.0";

// Writes straight to the descriptor, since std::_Exit need not flush stdio buffers. The (void)!
// discards a result that the C library may mark as not to be ignored.
void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// The library is a dependency of the package: without it, a run that needs a keymap ends here,
// as it would have ended at its start with the library linked.
void* xkbSymbol(const char* name)
{
    // Opened once, on the first call of any wrapper, and never closed, because the wrappers keep
    // pointers into the library. RTLD_NOW makes a library with unresolved functions fail here and
    // not at some later call; RTLD_LOCAL keeps its names from serving other libraries' lookups.
    static void* const handle = ::dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle ? ::dlsym(handle, name) : nullptr;
    // Covers both failures, a library that does not load and a function that it lacks, so a
    // wrapper never receives null.
    if (!symbol) {
        say("korvane-dictation-helper: ");
        // Names the missing function when the library did load, else the library itself.
        say(handle ? name : LIBRARY);
        say(" cannot be loaded\n");
        // Ends the process at once with status 1, without running exit handlers or static
        // destructors.
        std::_Exit(1);
    }
    return symbol;
}

} // namespace

// The pattern of all the wrappers: the static pointer is resolved on the first call, and C++
// initialises it once even if threads race. decltype takes the signature from the wrapper itself,
// but the name in the string is checked only at run time. The lookup goes through the library's
// handle, so it finds the library's function and not this one of the same name.
extern "C" enum xkb_compose_feed_result xkb_compose_state_feed(struct xkb_compose_state *state, xkb_keysym_t keysym)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_state_feed)>(xkbSymbol("xkb_compose_state_feed"));
    return real(state, keysym);
}

// Gives XKB_KEY_NoSymbol unless a sequence is complete, so the status is worth asking first.
extern "C" xkb_keysym_t xkb_compose_state_get_one_sym(struct xkb_compose_state *state)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_state_get_one_sym)>(xkbSymbol("xkb_compose_state_get_one_sym"));
    return real(state);
}

// Tells a sequence under way from a finished or cancelled one; read it after each feed.
extern "C" enum xkb_compose_status xkb_compose_state_get_status(struct xkb_compose_state *state)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_state_get_status)>(xkbSymbol("xkb_compose_state_get_status"));
    return real(state);
}

// The state holds its own reference to the table, so the caller may drop its reference afterwards.
// Null on failure.
extern "C" struct xkb_compose_state * xkb_compose_state_new(struct xkb_compose_table *table, enum xkb_compose_state_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_state_new)>(xkbSymbol("xkb_compose_state_new"));
    return real(table, flags);
}

// Forgets a sequence that is half typed; the table stays attached.
extern "C" void xkb_compose_state_reset(struct xkb_compose_state *state)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_state_reset)>(xkbSymbol("xkb_compose_state_reset"));
    real(state);
}

// Gives back the caller's reference from xkb_compose_state_new.
extern "C" void xkb_compose_state_unref(struct xkb_compose_state *state)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_state_unref)>(xkbSymbol("xkb_compose_state_unref"));
    real(state);
}

// Null when no usable Compose file exists for the locale, so callers need a path without
// composing. The caller owns the table.
extern "C" struct xkb_compose_table * xkb_compose_table_new_from_locale(struct xkb_context *context, const char *locale, enum xkb_compose_compile_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_table_new_from_locale)>(xkbSymbol("xkb_compose_table_new_from_locale"));
    return real(context, locale, flags);
}

// A table still used by a compose state outlives this call.
extern "C" void xkb_compose_table_unref(struct xkb_compose_table *table)
{
    static const auto real = reinterpret_cast<decltype(&xkb_compose_table_unref)>(xkbSymbol("xkb_compose_table_unref"));
    real(table);
}

// Null on failure. Keymaps and compose tables are made from a context, so this comes before them.
extern "C" struct xkb_context * xkb_context_new(enum xkb_context_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_context_new)>(xkbSymbol("xkb_context_new"));
    return real(flags);
}

// The context stores the callback, which must stay callable as long as the context can log. The
// va_list is handed to the callback, not to this wrapper.
extern "C" void xkb_context_set_log_fn(struct xkb_context *context, void (*log_fn)(struct xkb_context *context, enum xkb_log_level level, const char *format, va_list args))
{
    static const auto real = reinterpret_cast<decltype(&xkb_context_set_log_fn)>(xkbSymbol("xkb_context_set_log_fn"));
    real(context, log_fn);
}

// Keymaps hold their own reference, so the context lives on until the last of them is released.
extern "C" void xkb_context_unref(struct xkb_context *context)
{
    static const auto real = reinterpret_cast<decltype(&xkb_context_unref)>(xkbSymbol("xkb_context_unref"));
    real(context);
}

// The caller owns the returned string and releases it with free; null means failure.
extern "C" char * xkb_keymap_get_as_string(struct xkb_keymap *keymap, enum xkb_keymap_format format)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_get_as_string)>(xkbSymbol("xkb_keymap_get_as_string"));
    return real(keymap, format);
}

// Returns how many masks were written, at most masks_size. One level can be reached through
// several modifier combinations, so a single slot may not show them all.
extern "C" size_t xkb_keymap_key_get_mods_for_level(struct xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level, xkb_mod_mask_t *masks_out, size_t masks_size)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_key_get_mods_for_level)>(xkbSymbol("xkb_keymap_key_get_mods_for_level"));
    return real(keymap, key, layout, level, masks_out, masks_size);
}

// The name belongs to the keymap and must not be freed; null when the key has none.
extern "C" const char * xkb_keymap_key_get_name(struct xkb_keymap *keymap, xkb_keycode_t key)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_key_get_name)>(xkbSymbol("xkb_keymap_key_get_name"));
    return real(keymap, key);
}

// Returns the count and points syms_out into the keymap, so the array is valid only while the
// keymap lives. A level can hold no keysym or several.
extern "C" int xkb_keymap_key_get_syms_by_level(struct xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level, const xkb_keysym_t **syms_out)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_key_get_syms_by_level)>(xkbSymbol("xkb_keymap_key_get_syms_by_level"));
    return real(keymap, key, layout, level, syms_out);
}

// Null for an index out of range or a layout without a name.
extern "C" const char * xkb_keymap_layout_get_name(struct xkb_keymap *keymap, xkb_layout_index_t idx)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_layout_get_name)>(xkbSymbol("xkb_keymap_layout_get_name"));
    return real(keymap, idx);
}

// The bound is inclusive, so a loop over the keys runs up to and including it.
extern "C" xkb_keycode_t xkb_keymap_max_keycode(struct xkb_keymap *keymap)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_max_keycode)>(xkbSymbol("xkb_keymap_max_keycode"));
    return real(keymap);
}

// Keycodes between the two bounds may be unused.
extern "C" xkb_keycode_t xkb_keymap_min_keycode(struct xkb_keymap *keymap)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_min_keycode)>(xkbSymbol("xkb_keymap_min_keycode"));
    return real(keymap);
}

// Gives XKB_MOD_INVALID for a name that the keymap does not know; check this before shifting a bit
// by the index.
extern "C" xkb_mod_index_t xkb_keymap_mod_get_index(struct xkb_keymap *keymap, const char *name)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_mod_get_index)>(xkbSymbol("xkb_keymap_mod_get_index"));
    return real(keymap, name);
}

// Null names select the library's defaults; null is returned when the keymap does not compile.
extern "C" struct xkb_keymap * xkb_keymap_new_from_names(struct xkb_context *context, const struct xkb_rule_names *names, enum xkb_keymap_compile_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_new_from_names)>(xkbSymbol("xkb_keymap_new_from_names"));
    return real(context, names, flags);
}

// The text must end with a zero byte; null is returned when it does not parse.
extern "C" struct xkb_keymap * xkb_keymap_new_from_string(struct xkb_context *context, const char *string, enum xkb_keymap_format format, enum xkb_keymap_compile_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_new_from_string)>(xkbSymbol("xkb_keymap_new_from_string"));
    return real(context, string, format, flags);
}

// Counts the layouts of the whole keymap; a single key may have fewer.
extern "C" xkb_layout_index_t xkb_keymap_num_layouts(struct xkb_keymap *keymap)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_num_layouts)>(xkbSymbol("xkb_keymap_num_layouts"));
    return real(keymap);
}

// Zero for a key without symbols.
extern "C" xkb_layout_index_t xkb_keymap_num_layouts_for_key(struct xkb_keymap *keymap, xkb_keycode_t key)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_num_layouts_for_key)>(xkbSymbol("xkb_keymap_num_layouts_for_key"));
    return real(keymap, key);
}

// Levels are counted per key and layout, so the bound must be asked again for each pair.
extern "C" xkb_level_index_t xkb_keymap_num_levels_for_key(struct xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_num_levels_for_key)>(xkbSymbol("xkb_keymap_num_levels_for_key"));
    return real(keymap, key, layout);
}

// Returns the same pointer with one more reference, which needs its own xkb_keymap_unref.
extern "C" struct xkb_keymap * xkb_keymap_ref(struct xkb_keymap *keymap)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_ref)>(xkbSymbol("xkb_keymap_ref"));
    return real(keymap);
}

// Strings and keysym arrays borrowed from the keymap end with its last reference.
extern "C" void xkb_keymap_unref(struct xkb_keymap *keymap)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keymap_unref)>(xkbSymbol("xkb_keymap_unref"));
    real(keymap);
}

// Gives XKB_KEY_NoSymbol for an unknown name; the flags decide whether case matters.
extern "C" xkb_keysym_t xkb_keysym_from_name(const char *name, enum xkb_keysym_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keysym_from_name)>(xkbSymbol("xkb_keysym_from_name"));
    return real(name, flags);
}

// Counts like snprintf: a result of size or more means that the name was cut. It is negative for
// an invalid keysym.
extern "C" int xkb_keysym_get_name(xkb_keysym_t keysym, char *buffer, size_t size)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keysym_get_name)>(xkbSymbol("xkb_keysym_get_name"));
    return real(keysym, buffer, size);
}

// A keysym without a lower case comes back unchanged.
extern "C" xkb_keysym_t xkb_keysym_to_lower(xkb_keysym_t ks)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keysym_to_lower)>(xkbSymbol("xkb_keysym_to_lower"));
    return real(ks);
}

// A keysym without an upper case comes back unchanged.
extern "C" xkb_keysym_t xkb_keysym_to_upper(xkb_keysym_t ks)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keysym_to_upper)>(xkbSymbol("xkb_keysym_to_upper"));
    return real(ks);
}

// Zero means that the keysym stands for no character, as with a modifier key.
extern "C" uint32_t xkb_keysym_to_utf32(xkb_keysym_t keysym)
{
    static const auto real = reinterpret_cast<decltype(&xkb_keysym_to_utf32)>(xkbSymbol("xkb_keysym_to_utf32"));
    return real(keysym);
}

// The effective layout for this key, which can differ from the state's when the key has fewer
// layouts.
extern "C" xkb_layout_index_t xkb_state_key_get_layout(struct xkb_state *state, xkb_keycode_t key)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_key_get_layout)>(xkbSymbol("xkb_state_key_get_layout"));
    return real(state, key);
}

// Depends on the modifiers now in the state, so the answer ages with each update.
extern "C" xkb_level_index_t xkb_state_key_get_level(struct xkb_state *state, xkb_keycode_t key, xkb_layout_index_t layout)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_key_get_level)>(xkbSymbol("xkb_state_key_get_level"));
    return real(state, key, layout);
}

// Gives XKB_KEY_NoSymbol when the key yields several keysyms; xkb_state_key_get_syms returns
// those.
extern "C" xkb_keysym_t xkb_state_key_get_one_sym(struct xkb_state *state, xkb_keycode_t key)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_key_get_one_sym)>(xkbSymbol("xkb_state_key_get_one_sym"));
    return real(state, key);
}

// The array is borrowed and must not be freed.
extern "C" int xkb_state_key_get_syms(struct xkb_state *state, xkb_keycode_t key, const xkb_keysym_t **syms_out)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_key_get_syms)>(xkbSymbol("xkb_state_key_get_syms"));
    return real(state, key, syms_out);
}

// Returns 1 or 0, but -1 for an invalid index, so a plain truth test would take an error for
// active.
extern "C" int xkb_state_mod_index_is_active(struct xkb_state *state, xkb_mod_index_t idx, enum xkb_state_component type)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_mod_index_is_active)>(xkbSymbol("xkb_state_mod_index_is_active"));
    return real(state, idx, type);
}

// Tells whether the key's translation already used the modifier, which matters when matching
// shortcuts.
extern "C" int xkb_state_mod_index_is_consumed(struct xkb_state *state, xkb_keycode_t key, xkb_mod_index_t idx)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_mod_index_is_consumed)>(xkbSymbol("xkb_state_mod_index_is_consumed"));
    return real(state, key, idx);
}

// Looks the modifier up by name and gives -1 when the keymap lacks it.
extern "C" int xkb_state_mod_name_is_active(struct xkb_state *state, const char *name, enum xkb_state_component type)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_mod_name_is_active)>(xkbSymbol("xkb_state_mod_name_is_active"));
    return real(state, name, type);
}

// Starts with no modifiers active and keeps its own reference to the keymap.
extern "C" struct xkb_state * xkb_state_new(struct xkb_keymap *keymap)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_new)>(xkbSymbol("xkb_state_new"));
    return real(keymap);
}

// The components select depressed, latched, locked or effective layout.
extern "C" xkb_layout_index_t xkb_state_serialize_layout(struct xkb_state *state, enum xkb_state_component components)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_serialize_layout)>(xkbSymbol("xkb_state_serialize_layout"));
    return real(state, components);
}

// The bits of the mask are modifier indices of this state's keymap and mean nothing for another
// keymap.
extern "C" xkb_mod_mask_t xkb_state_serialize_mods(struct xkb_state *state, enum xkb_state_component components)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_serialize_mods)>(xkbSymbol("xkb_state_serialize_mods"));
    return real(state, components);
}

// Also drops the state's hold on its keymap.
extern "C" void xkb_state_unref(struct xkb_state *state)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_unref)>(xkbSymbol("xkb_state_unref"));
    real(state);
}

// Tracks single presses and releases, so each press needs its release. Do not mix it with
// xkb_state_update_mask on one state.
extern "C" enum xkb_state_component xkb_state_update_key(struct xkb_state *state, xkb_keycode_t key, enum xkb_key_direction direction)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_update_key)>(xkbSymbol("xkb_state_update_key"));
    return real(state, key, direction);
}

// Replaces the whole modifier and layout state with values that a display server reports, so all
// six must be passed each time.
extern "C" enum xkb_state_component xkb_state_update_mask(struct xkb_state *state, xkb_mod_mask_t depressed_mods, xkb_mod_mask_t latched_mods, xkb_mod_mask_t locked_mods, xkb_layout_index_t depressed_layout, xkb_layout_index_t latched_layout, xkb_layout_index_t locked_layout)
{
    static const auto real = reinterpret_cast<decltype(&xkb_state_update_mask)>(xkbSymbol("xkb_state_update_mask"));
    return real(state, depressed_mods, latched_mods, locked_mods, depressed_layout, latched_layout, locked_layout);
}

// Gives XKB_KEY_NoSymbol for a code point that has no keysym.
extern "C" xkb_keysym_t xkb_utf32_to_keysym(uint32_t ucs)
{
    static const auto real = reinterpret_cast<decltype(&xkb_utf32_to_keysym)>(xkbSymbol("xkb_utf32_to_keysym"));
    return real(ucs);
}
