/*
 * Reads the desktop's configured input sources and works out which one is current, through
 * GSettings functions found at run time. The first call of inputSourceSettings() runs
 * readSettings(), which loads the function table, turns each (type, name) pair into one id with
 * sourceIdOf() and picks the current source. The result is kept for the rest of the process,
 * including an empty one when the library or the schema is missing, so later changes to the
 * settings are not seen.
 */
#include "platform/linux/gnome/input_settings.h"

#include <algorithm>
#include <dlfcn.h>
#include <utility>

namespace platform::gnome {
namespace {

// The few GLib, GObject and GIO calls that reading a setting takes, loaded with dlopen by the
// runs that need GNOME's settings only.
struct GSettingsCalls {
    // Library objects are passed as void*, so no GLib header is needed; the compiler therefore
    // cannot tell a schema from a settings object or a variant, and each must go to its own unref
    // function.
    void* (*schemaSourceGetDefault)() = nullptr;
    void* (*schemaSourceLookup)(void* source, const char* id, int recursive) = nullptr;
    void (*schemaUnref)(void* schema) = nullptr;
    void* (*settingsNewFull)(void* schema, void* backend, const char* path) = nullptr;
    void* (*settingsGetValue)(void* settings, const char* key) = nullptr;
    std::size_t (*variantNChildren)(void* value) = nullptr;
    void* (*variantGetChildValue)(void* value, std::size_t index) = nullptr;
    const char* (*variantGetString)(void* value, std::size_t* length) = nullptr;
    void (*variantUnref)(void* value) = nullptr;
    void (*objectUnref)(void* object) = nullptr;
};

// The function pointer's type is taken from the table field and is not checked against the
// library, so the field's signature must match the real function.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

const GSettingsCalls* loadGSettings()
{
    static bool tried = false;
    static GSettingsCalls calls;
    static bool loaded = false;
    if (tried)
        return loaded ? &calls : nullptr;
    tried = true;
    // The handle stays open because the table's pointers lead into the library. dlsym on it also
    // searches the libraries it depends on, which is how the GLib and GObject functions are found
    // through GIO.
    void* handle = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    // The chain stops at the first name that is not found. The table may then be partly filled,
    // but loaded stays false and callers get null instead of it.
    loaded = resolve(handle, "g_settings_schema_source_get_default", calls.schemaSourceGetDefault) &&
             resolve(handle, "g_settings_schema_source_lookup", calls.schemaSourceLookup) &&
             resolve(handle, "g_settings_schema_unref", calls.schemaUnref) &&
             resolve(handle, "g_settings_new_full", calls.settingsNewFull) &&
             resolve(handle, "g_settings_get_value", calls.settingsGetValue) &&
             resolve(handle, "g_variant_n_children", calls.variantNChildren) &&
             resolve(handle, "g_variant_get_child_value", calls.variantGetChildValue) &&
             resolve(handle, "g_variant_get_string", calls.variantGetString) &&
             resolve(handle, "g_variant_unref", calls.variantUnref) &&
             resolve(handle, "g_object_unref", calls.objectUnref);
    return loaded ? &calls : nullptr;
}

// The (type, name) pairs of a setting of type a(ss).
std::vector<std::pair<std::string, std::string>> sourcePairs(const GSettingsCalls& g, void* settings, const char* key)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    void* value = g.settingsGetValue(settings, key);
    if (!value)
        return pairs;
    for (std::size_t i = 0; i < g.variantNChildren(value); ++i) {
        // Each child comes with a reference of its own, so the pair, its two strings and the outer
        // value are all released separately.
        void* pair = g.variantGetChildValue(value, i);
        if (g.variantNChildren(pair) == 2) {
            void* type = g.variantGetChildValue(pair, 0);
            void* name = g.variantGetChildValue(pair, 1);
            const char* typeText = g.variantGetString(type, nullptr);
            const char* nameText = g.variantGetString(name, nullptr);
            // The texts belong to their variants and must be copied before the unrefs below.
            pairs.emplace_back(typeText ? typeText : "", nameText ? nameText : "");
            g.variantUnref(type);
            g.variantUnref(name);
        }
        g.variantUnref(pair);
    }
    g.variantUnref(value);
    return pairs;
}

std::optional<InputSourceSettings> readSettings()
{
    const GSettingsCalls* g = loadGSettings();
    if (!g)
        return std::nullopt;
    void* schemas = g->schemaSourceGetDefault();
    // GSettings ends the process on a schema that is not installed: look it up first.
    void* schema = schemas ? g->schemaSourceLookup(schemas, "org.gnome.desktop.input-sources", 1) : nullptr;
    if (!schema)
        return std::nullopt;
    // The null backend and path stand for the default backend and the path given in the schema.
    // The settings object holds its own reference to the schema, so ours can go right after.
    void* settings = g->settingsNewFull(schema, nullptr, nullptr);
    g->schemaUnref(schema);
    if (!settings)
        return std::nullopt;
    InputSourceSettings result;
    for (const auto& [type, name] : sourcePairs(*g, settings, "sources"))
        result.sources.push_back(sourceIdOf(type, name));
    for (const auto& [type, name] : sourcePairs(*g, settings, "mru-sources")) {
        std::string id = sourceIdOf(type, name);
        // The list is ordered by most recent use and can still name sources that have been
        // removed. With sources A and B and recent use C, B, A, the entry C is skipped and B
        // becomes current.
        if (std::find(result.sources.begin(), result.sources.end(), id) != result.sources.end()) {
            result.current = id;
            break;
        }
    }
    // Without a usable recent entry the first configured source counts as current. With no sources
    // at all, current stays unset, though the settings themselves were read.
    if (!result.current && !result.sources.empty())
        result.current = result.sources.front();
    g->objectUnref(settings);
    return result;
}

} // namespace

std::string sourceIdOf(const std::string& type, const std::string& name)
{
    // For the type "xkb", a plus separates layout and variant: "de+nodeadkeys" becomes
    // "xkb:de(nodeadkeys)", while "us" becomes "xkb:us". For other types a plus is an ordinary
    // part of the name and is left alone.
    std::size_t plus = name.find('+');
    if (type != "xkb" || plus == std::string::npos)
        return type + ":" + name;
    return "xkb:" + name.substr(0, plus) + "(" + name.substr(plus + 1) + ")";
}

const std::optional<InputSourceSettings>& inputSourceSettings()
{
    static bool read = false;
    static std::optional<InputSourceSettings> settings;
    if (!read) {
        // Set before the read, so a failed read is not repeated.
        read = true;
        settings = readSettings();
    }
    return settings;
}

} // namespace platform::gnome
