// The calls of the X libraries that the X11 code makes, each forwarding to the library loaded
// with dlopen. They are defined with the libraries' own declarations in view, so a signature
// that differs does not compile; a call of the X libraries that is not here does not link.
#include "platform/linux/x11/xcb_library.h"

#include <cstddef>
#include <dlfcn.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/linux/x11/xcb_xkb.h"

namespace platform::x11 {
namespace {

// In the order that their dependencies need: each later one needs the ones before.
constexpr const char* LIBRARIES[] = {"libxcb.so.1", "libxcb-xtest.so.0", "libxcb-xkb.so.1", "libxkbcommon-x11.so.0"};

// The result of the one attempt to load. handles runs parallel to LIBRARIES, with null where a
// library did not open. The handles are not closed here, because the forwarders keep function
// pointers into these libraries.
struct Libraries {
    // Kept apart from loaded, so a failed attempt is not made again.
    bool tried = false;
    bool loaded = false;
    void* handles[sizeof LIBRARIES / sizeof LIBRARIES[0]] = {};
};

Libraries& libraries()
{
    static Libraries state;
    if (state.tried)
        return state;
    state.tried = true;
    // Starts true and is turned false by the first handle that is null.
    state.loaded = true;
    // Goes on after a failure: without libxcb-xtest.so.0, handles[1] is null and loaded is false,
    // yet the remaining libraries are still tried.
    for (std::size_t i = 0; i < sizeof LIBRARIES / sizeof LIBRARIES[0]; ++i) {
        // RTLD_NOW makes unresolved functions show up here and not at a later call. RTLD_LOCAL
        // keeps the names out of the global scope, so they are looked up through the handles.
        state.handles[i] = ::dlopen(LIBRARIES[i], RTLD_NOW | RTLD_LOCAL);
        state.loaded = state.loaded && state.handles[i];
    }
    return state;
}

} // namespace

void* x11Symbol(const char* name);

// The first call here or in x11Symbol does the loading. It must have returned true before a
// forwarder below is called, since those call their pointer without testing it.
bool loadX11Libraries() { return libraries().loaded; }

// The named function of whichever library defines it; null when none was loaded.
void* x11Symbol(const char* name)
{
    // A null handle must not reach dlsym: on Linux it equals RTLD_DEFAULT, which searches the
    // program's global symbols, where the forwarder of the same name could be found. With a real
    // handle only that library and its dependencies are searched.
    for (void* handle : libraries().handles)
        if (void* symbol = handle ? ::dlsym(handle, name) : nullptr)
            return symbol;
    return nullptr;
}

} // namespace platform::x11

using platform::x11::x11Symbol;

// The extensions' identities: the libraries fill in their numbers on first use.
xcb_extension_t xcb_test_id = {"XTEST", 0};
// The string is the name by which the server knows the extension. The object must stay writable,
// as libxcb stores an index in it.
xcb_extension_t xcb_xkb_id = {"XKEYBOARD", 0};

// Shows the pattern of all the forwarders: the first call looks up the library's function of the
// same name, later calls go straight to it. The name in the string must match the function's own,
// because the cast hides a wrong one.
extern "C" xcb_void_cookie_t xcb_change_keyboard_mapping(xcb_connection_t *c, uint8_t keycode_count, xcb_keycode_t first_keycode, uint8_t keysyms_per_keycode, const xcb_keysym_t *keysyms)
{
    // A static local is initialised once, even when threads race to the first call. decltype takes
    // the pointer type from the declaration in the header, so it follows any change there.
    static const auto real = reinterpret_cast<decltype(&xcb_change_keyboard_mapping)>(x11Symbol("xcb_change_keyboard_mapping"));
    return real(c, keycode_count, first_keycode, keysyms_per_keycode, keysyms);
}

// data_len counts items of format bits, not bytes: format 32 with data_len 2 sends 8 bytes.
extern "C" xcb_void_cookie_t xcb_change_property(xcb_connection_t *c, uint8_t mode, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t data_len, const void *data)
{
    static const auto real = reinterpret_cast<decltype(&xcb_change_property)>(x11Symbol("xcb_change_property"));
    return real(c, mode, window, property, type, format, data_len, data);
}

// value_list holds one 32-bit value for each bit set in value_mask, in order from the lowest bit.
extern "C" xcb_void_cookie_t xcb_change_window_attributes(xcb_connection_t *c, xcb_window_t window, uint32_t value_mask, const void *value_list)
{
    static const auto real = reinterpret_cast<decltype(&xcb_change_window_attributes)>(x11Symbol("xcb_change_window_attributes"));
    return real(c, window, value_mask, value_list);
}

// A failed connection is not reported by null: the returned object carries the error, which
// xcb_connection_has_error tells. It still has to be given to xcb_disconnect.
extern "C" xcb_connection_t * xcb_connect(const char *displayname, int *screenp)
{
    static const auto real = reinterpret_cast<decltype(&xcb_connect)>(x11Symbol("xcb_connect"));
    return real(displayname, screenp);
}

// Nonzero means that the connection is finished for good; it does not recover, so a new one is
// needed.
extern "C" int xcb_connection_has_error(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_connection_has_error)>(x11Symbol("xcb_connection_has_error"));
    return real(c);
}

// Returns without waiting. As this is the unchecked form, an error arrives later among the events.
extern "C" xcb_void_cookie_t xcb_delete_property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    static const auto real = reinterpret_cast<decltype(&xcb_delete_property)>(x11Symbol("xcb_delete_property"));
    return real(c, window, property);
}

// Frees the connection along with the data it owns, such as the setup and the extension data;
// pointers to those end here too.
extern "C" void xcb_disconnect(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_disconnect)>(x11Symbol("xcb_disconnect"));
    real(c);
}

// Requests gather in a buffer. One without a reply may stay there until this call, or until a wait
// for some reply sends it.
extern "C" int xcb_flush(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_flush)>(x11Symbol("xcb_flush"));
    return real(c);
}

// The result belongs to the connection and must not be freed, unlike a reply. The first call for
// an extension waits for the server unless the answer was fetched ahead.
extern "C" const struct xcb_query_extension_reply_t * xcb_get_extension_data(xcb_connection_t *c, xcb_extension_t *ext)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_extension_data)>(x11Symbol("xcb_get_extension_data"));
    return real(c, ext);
}

// For waiting with poll only; the connection owns and closes it. Events already read into the
// queue no longer make it readable.
extern "C" int xcb_get_file_descriptor(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_file_descriptor)>(x11Symbol("xcb_get_file_descriptor"));
    return real(c);
}

// The cookie only names the pending reply, so other requests can be sent before it is collected.
extern "C" xcb_get_input_focus_cookie_t xcb_get_input_focus(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_input_focus)>(x11Symbol("xcb_get_input_focus"));
    return real(c);
}

// Waits for the reply, which the caller releases with free. Null means failure; passing null for e
// drops the details of the error.
extern "C" xcb_get_input_focus_reply_t * xcb_get_input_focus_reply(xcb_connection_t *c, xcb_get_input_focus_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_input_focus_reply)>(x11Symbol("xcb_get_input_focus_reply"));
    return real(c, cookie, e);
}

// Covers count keycodes from first_keycode on; the range must lie within the keycodes that the
// server's setup names.
extern "C" xcb_get_keyboard_mapping_cookie_t xcb_get_keyboard_mapping(xcb_connection_t *c, xcb_keycode_t first_keycode, uint8_t count)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_keyboard_mapping)>(x11Symbol("xcb_get_keyboard_mapping"));
    return real(c, first_keycode, count);
}

// Points into the reply, one row of keysyms for each keycode. With first keycode 8 and 4 keysyms
// per keycode, keycode 10 at column 1 is item (10 - 8) * 4 + 1 = 9.
extern "C" xcb_keysym_t * xcb_get_keyboard_mapping_keysyms(const xcb_get_keyboard_mapping_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_keyboard_mapping_keysyms)>(x11Symbol("xcb_get_keyboard_mapping_keysyms"));
    return real(R);
}

// Counts keysyms, not keycodes: 3 keycodes with 4 keysyms each give 12.
extern "C" int xcb_get_keyboard_mapping_keysyms_length(const xcb_get_keyboard_mapping_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_keyboard_mapping_keysyms_length)>(x11Symbol("xcb_get_keyboard_mapping_keysyms_length"));
    return real(R);
}

// Freeing the reply also ends the keysym array inside it.
extern "C" xcb_get_keyboard_mapping_reply_t * xcb_get_keyboard_mapping_reply(xcb_connection_t *c, xcb_get_keyboard_mapping_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_keyboard_mapping_reply)>(x11Symbol("xcb_get_keyboard_mapping_reply"));
    return real(c, cookie, e);
}

extern "C" xcb_get_modifier_mapping_cookie_t xcb_get_modifier_mapping(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_modifier_mapping)>(x11Symbol("xcb_get_modifier_mapping"));
    return real(c);
}

// Eight rows, one for each modifier from Shift on, each keycodes_per_modifier long. With 4 per
// row, Control (row 2) starts at item 8; a 0 marks an unused place.
extern "C" xcb_keycode_t * xcb_get_modifier_mapping_keycodes(const xcb_get_modifier_mapping_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_modifier_mapping_keycodes)>(x11Symbol("xcb_get_modifier_mapping_keycodes"));
    return real(R);
}

// The row length needed to read the keycodes is a field of this reply, so both are used together.
extern "C" xcb_get_modifier_mapping_reply_t * xcb_get_modifier_mapping_reply(xcb_connection_t *c, xcb_get_modifier_mapping_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_modifier_mapping_reply)>(x11Symbol("xcb_get_modifier_mapping_reply"));
    return real(c, cookie, e);
}

// Offset and length count units of 32 bits whatever the property's format: a long_length of 256
// allows 1024 bytes.
extern "C" xcb_get_property_cookie_t xcb_get_property(xcb_connection_t *c, uint8_t _delete, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t long_offset, uint32_t long_length)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_property)>(x11Symbol("xcb_get_property"));
    return real(c, _delete, window, property, type, long_offset, long_length);
}

// A property that is not set still gives a reply, with type None and no data. Null means an error,
// as for a window that is gone.
extern "C" xcb_get_property_reply_t * xcb_get_property_reply(xcb_connection_t *c, xcb_get_property_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_property_reply)>(x11Symbol("xcb_get_property_reply"));
    return real(c, cookie, e);
}

// The bytes lie inside the reply and have no terminating zero, so text must be read by its length.
extern "C" void * xcb_get_property_value(const xcb_get_property_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_property_value)>(x11Symbol("xcb_get_property_value"));
    return real(R);
}

// In bytes whatever the format: three 32-bit items give 12.
extern "C" int xcb_get_property_value_length(const xcb_get_property_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_property_value_length)>(x11Symbol("xcb_get_property_value_length"));
    return real(R);
}

// Owned by the connection, so it is neither freed nor used after xcb_disconnect.
extern "C" const struct xcb_setup_t * xcb_get_setup(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_setup)>(x11Symbol("xcb_get_setup"));
    return real(c);
}

extern "C" xcb_get_window_attributes_cookie_t xcb_get_window_attributes(xcb_connection_t *c, xcb_window_t window)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_window_attributes)>(x11Symbol("xcb_get_window_attributes"));
    return real(c, window);
}

// For a window that is gone the reply is null and the error is set; the caller frees whichever it
// got. windowFacts frees both, as free accepts null.
extern "C" xcb_get_window_attributes_reply_t * xcb_get_window_attributes_reply(xcb_connection_t *c, xcb_get_window_attributes_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_get_window_attributes_reply)>(x11Symbol("xcb_get_window_attributes_reply"));
    return real(c, cookie, e);
}

// The checked form holds an error back for xcb_request_check. That is how a caller learns that
// another client already has the key.
extern "C" xcb_void_cookie_t xcb_grab_key_checked(xcb_connection_t *c, uint8_t owner_events, xcb_window_t grab_window, uint16_t modifiers, xcb_keycode_t key, uint8_t pointer_mode, uint8_t keyboard_mode)
{
    static const auto real = reinterpret_cast<decltype(&xcb_grab_key_checked)>(x11Symbol("xcb_grab_key_checked"));
    return real(c, owner_events, grab_window, modifiers, key, pointer_mode, keyboard_mode);
}

extern "C" xcb_grab_keyboard_cookie_t xcb_grab_keyboard(xcb_connection_t *c, uint8_t owner_events, xcb_window_t grab_window, xcb_timestamp_t time, uint8_t pointer_mode, uint8_t keyboard_mode)
{
    static const auto real = reinterpret_cast<decltype(&xcb_grab_keyboard)>(x11Symbol("xcb_grab_keyboard"));
    return real(c, owner_events, grab_window, time, pointer_mode, keyboard_mode);
}

// A reply does not by itself mean success: its status field says whether the keyboard was grabbed.
extern "C" xcb_grab_keyboard_reply_t * xcb_grab_keyboard_reply(xcb_connection_t *c, xcb_grab_keyboard_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_grab_keyboard_reply)>(x11Symbol("xcb_grab_keyboard_reply"));
    return real(c, cookie, e);
}

// The name is measured by name_len and needs no terminating zero. With only_if_exists set, an
// unknown name gives atom 0 and is not created.
extern "C" xcb_intern_atom_cookie_t xcb_intern_atom(xcb_connection_t *c, uint8_t only_if_exists, uint16_t name_len, const char *name)
{
    static const auto real = reinterpret_cast<decltype(&xcb_intern_atom)>(x11Symbol("xcb_intern_atom"));
    return real(c, only_if_exists, name_len, name);
}

extern "C" xcb_intern_atom_reply_t * xcb_intern_atom_reply(xcb_connection_t *c, xcb_intern_atom_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_intern_atom_reply)>(x11Symbol("xcb_intern_atom_reply"));
    return real(c, cookie, e);
}

// Null means no event now, or a broken connection; xcb_connection_has_error tells which. An event
// is released with free.
extern "C" xcb_generic_event_t * xcb_poll_for_event(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_poll_for_event)>(x11Symbol("xcb_poll_for_event"));
    return real(c);
}

// Looks only at events already read and leaves the socket alone, so it suits picking up those that
// arrived while a reply was awaited.
extern "C" xcb_generic_event_t * xcb_poll_for_queued_event(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_poll_for_queued_event)>(x11Symbol("xcb_poll_for_queued_event"));
    return real(c);
}

// Sends the question without waiting, so that a later xcb_get_extension_data can find the answer
// on its way.
extern "C" void xcb_prefetch_extension_data(xcb_connection_t *c, xcb_extension_t *ext)
{
    static const auto real = reinterpret_cast<decltype(&xcb_prefetch_extension_data)>(x11Symbol("xcb_prefetch_extension_data"));
    real(c, ext);
}

extern "C" xcb_query_keymap_cookie_t xcb_query_keymap(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_query_keymap)>(x11Symbol("xcb_query_keymap"));
    return real(c);
}

// The keys are 32 bytes with one bit for each keycode: keycode 38 is byte 4, bit 6, as 38 = 4 * 8
// + 6.
extern "C" xcb_query_keymap_reply_t * xcb_query_keymap_reply(xcb_connection_t *c, xcb_query_keymap_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_query_keymap_reply)>(x11Symbol("xcb_query_keymap_reply"));
    return real(c, cookie, e);
}

extern "C" xcb_query_tree_cookie_t xcb_query_tree(xcb_connection_t *c, xcb_window_t window)
{
    static const auto real = reinterpret_cast<decltype(&xcb_query_tree)>(x11Symbol("xcb_query_tree"));
    return real(c, window);
}

// Points into the reply, in stacking order from the bottom; windowFacts copies it before freeing
// the reply.
extern "C" xcb_window_t * xcb_query_tree_children(const xcb_query_tree_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_query_tree_children)>(x11Symbol("xcb_query_tree_children"));
    return real(R);
}

// The number of windows, not of bytes, so it can be added straight to the pointer from
// xcb_query_tree_children.
extern "C" int xcb_query_tree_children_length(const xcb_query_tree_reply_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_query_tree_children_length)>(x11Symbol("xcb_query_tree_children_length"));
    return real(R);
}

extern "C" xcb_query_tree_reply_t * xcb_query_tree_reply(xcb_connection_t *c, xcb_query_tree_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_query_tree_reply)>(x11Symbol("xcb_query_tree_reply"));
    return real(c, cookie, e);
}

// Waits until the server has handled the request. Null means success; an error is released with
// free. Meant for cookies of checked requests, such as xcb_grab_key_checked.
extern "C" xcb_generic_error_t * xcb_request_check(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    static const auto real = reinterpret_cast<decltype(&xcb_request_check)>(x11Symbol("xcb_request_check"));
    return real(c, cookie);
}

// Moves the iterator in place and lowers its rem; call it only while rem is above 0.
extern "C" void xcb_screen_next(xcb_screen_iterator_t *i)
{
    static const auto real = reinterpret_cast<decltype(&xcb_screen_next)>(x11Symbol("xcb_screen_next"));
    real(i);
}

// Reads exactly 32 bytes from event, so a shorter event structure must be padded to that size.
extern "C" xcb_void_cookie_t xcb_send_event(xcb_connection_t *c, uint8_t propagate, xcb_window_t destination, uint32_t event_mask, const char *event)
{
    static const auto real = reinterpret_cast<decltype(&xcb_send_event)>(x11Symbol("xcb_send_event"));
    return real(c, propagate, destination, event_mask, event);
}

// The base of hand-built requests. libxcb may write to the two iovec entries before vector, so the
// caller must leave them free. Returns the sequence number, or 0 on failure.
extern "C" unsigned int xcb_send_request(xcb_connection_t *c, int flags, struct iovec *vector, const xcb_protocol_request_t *request)
{
    static const auto real = reinterpret_cast<decltype(&xcb_send_request)>(x11Symbol("xcb_send_request"));
    return real(c, flags, vector, request);
}

// Starts at screen 0; the number that xcb_connect stores through screenp is how many steps to take
// from there. The screens lie inside the setup.
extern "C" xcb_screen_iterator_t xcb_setup_roots_iterator(const xcb_setup_t *R)
{
    static const auto real = reinterpret_cast<decltype(&xcb_setup_roots_iterator)>(x11Symbol("xcb_setup_roots_iterator"));
    return real(R);
}

// For key events detail is the keycode. time is a delay in milliseconds before the event, not a
// timestamp, and 0 means at once.
extern "C" xcb_void_cookie_t xcb_test_fake_input(xcb_connection_t *c, uint8_t type, uint8_t detail, uint32_t time, xcb_window_t root, int16_t rootX, int16_t rootY, uint8_t deviceid)
{
    static const auto real = reinterpret_cast<decltype(&xcb_test_fake_input)>(x11Symbol("xcb_test_fake_input"));
    return real(c, type, detail, time, root, rootX, rootY, deviceid);
}

// Takes the key before the window and the modifiers last, unlike xcb_grab_key_checked. Key and
// modifiers are both integers, so a mix-up would compile. They must match the grab to release it.
extern "C" xcb_void_cookie_t xcb_ungrab_key(xcb_connection_t *c, xcb_keycode_t key, xcb_window_t grab_window, uint16_t modifiers)
{
    static const auto real = reinterpret_cast<decltype(&xcb_ungrab_key)>(x11Symbol("xcb_ungrab_key"));
    return real(c, key, grab_window, modifiers);
}

// The server ignores a time earlier than that of the grab, which then stays in force.
extern "C" xcb_void_cookie_t xcb_ungrab_keyboard(xcb_connection_t *c, xcb_timestamp_t time)
{
    static const auto real = reinterpret_cast<decltype(&xcb_ungrab_keyboard)>(x11Symbol("xcb_ungrab_keyboard"));
    return real(c, time);
}

// Blocks until an event comes; null means that the connection failed.
extern "C" xcb_generic_event_t * xcb_wait_for_event(xcb_connection_t *c)
{
    static const auto real = reinterpret_cast<decltype(&xcb_wait_for_event)>(x11Symbol("xcb_wait_for_event"));
    return real(c);
}

// A part named in full is sent whole; one named in partial is limited by its own first and count
// pair. The integer types convert into each other silently, so two arguments exchanged in the call
// below would still compile: keep the declared order.
extern "C" xcb_xkb_get_map_cookie_t xcb_xkb_get_map(xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint16_t full, uint16_t partial, uint8_t firstType, uint8_t nTypes, xcb_keycode_t firstKeySym, uint8_t nKeySyms, xcb_keycode_t firstKeyAction, uint8_t nKeyActions, xcb_keycode_t firstKeyBehavior, uint8_t nKeyBehaviors, uint16_t virtualMods, xcb_keycode_t firstKeyExplicit, uint8_t nKeyExplicit, xcb_keycode_t firstModMapKey, uint8_t nModMapKeys, xcb_keycode_t firstVModMapKey, uint8_t nVModMapKeys)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_get_map)>(x11Symbol("xcb_xkb_get_map"));
    return real(c, deviceSpec, full, partial, firstType, nTypes, firstKeySym, nKeySyms, firstKeyAction, nKeyActions, firstKeyBehavior, nKeyBehaviors, virtualMods, firstKeyExplicit, nKeyExplicit, firstModMapKey, nModMapKeys, firstVModMapKey, nVModMapKeys);
}

extern "C" xcb_xkb_get_map_reply_t * xcb_xkb_get_map_reply(xcb_connection_t *c, xcb_xkb_get_map_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_get_map_reply)>(x11Symbol("xcb_xkb_get_map_reply"));
    return real(c, cookie, e);
}

extern "C" xcb_xkb_get_state_cookie_t xcb_xkb_get_state(xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_get_state)>(x11Symbol("xcb_xkb_get_state"));
    return real(c, deviceSpec);
}

extern "C" xcb_xkb_get_state_reply_t * xcb_xkb_get_state_reply(xcb_connection_t *c, xcb_xkb_get_state_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_get_state_reply)>(x11Symbol("xcb_xkb_get_state_reply"));
    return real(c, cookie, e);
}

// affectModLocks chooses which locks change and modLocks gives their new state: 0x02 with 0
// releases Caps Lock and leaves the others. groupLock counts only when lockGroup is set.
extern "C" xcb_void_cookie_t xcb_xkb_latch_lock_state(xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint8_t affectModLocks, uint8_t modLocks, uint8_t lockGroup, uint8_t groupLock, uint8_t affectModLatches, uint8_t latchGroup, uint16_t groupLatch)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_latch_lock_state)>(x11Symbol("xcb_xkb_latch_lock_state"));
    return real(c, deviceSpec, affectModLocks, modLocks, lockGroup, groupLock, affectModLatches, latchGroup, groupLatch);
}

// change chooses the flags and value sets them; with change 0 nothing is altered and the reply
// just tells the present flags.
extern "C" xcb_xkb_per_client_flags_cookie_t xcb_xkb_per_client_flags(xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint32_t change, uint32_t value, uint32_t ctrlsToChange, uint32_t autoCtrls, uint32_t autoCtrlsValues)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_per_client_flags)>(x11Symbol("xcb_xkb_per_client_flags"));
    return real(c, deviceSpec, change, value, ctrlsToChange, autoCtrls, autoCtrlsValues);
}

extern "C" xcb_xkb_per_client_flags_reply_t * xcb_xkb_per_client_flags_reply(xcb_connection_t *c, xcb_xkb_per_client_flags_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_per_client_flags_reply)>(x11Symbol("xcb_xkb_per_client_flags_reply"));
    return real(c, cookie, e);
}

// details carries no length: libxcb works out its size from the bits of affectWhich that are in
// neither clear nor selectAll. The masks and the data must therefore agree.
extern "C" xcb_void_cookie_t xcb_xkb_select_events(xcb_connection_t *c, xcb_xkb_device_spec_t deviceSpec, uint16_t affectWhich, uint16_t clear, uint16_t selectAll, uint16_t affectMap, uint16_t map, const void *details)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_select_events)>(x11Symbol("xcb_xkb_select_events"));
    return real(c, deviceSpec, affectWhich, clear, selectAll, affectMap, map, details);
}

// Has to come before the other XKB requests on a connection, as the server refuses them until
// then.
extern "C" xcb_xkb_use_extension_cookie_t xcb_xkb_use_extension(xcb_connection_t *c, uint16_t wantedMajor, uint16_t wantedMinor)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_use_extension)>(x11Symbol("xcb_xkb_use_extension"));
    return real(c, wantedMajor, wantedMinor);
}

// The supported field tells whether the server accepts the wanted version; a reply alone does not.
extern "C" xcb_xkb_use_extension_reply_t * xcb_xkb_use_extension_reply(xcb_connection_t *c, xcb_xkb_use_extension_cookie_t cookie , xcb_generic_error_t **e)
{
    static const auto real = reinterpret_cast<decltype(&xcb_xkb_use_extension_reply)>(x11Symbol("xcb_xkb_use_extension_reply"));
    return real(c, cookie, e);
}

// Asks the server and waits; -1 means failure, so test the result before passing it on as a device
// id.
extern "C" int32_t xkb_x11_get_core_keyboard_device_id(xcb_connection_t *connection)
{
    static const auto real = reinterpret_cast<decltype(&xkb_x11_get_core_keyboard_device_id)>(x11Symbol("xkb_x11_get_core_keyboard_device_id"));
    return real(connection);
}

// Reads the keymap over the connection with several requests of its own, so it waits on the
// server. Null means failure; otherwise the caller owns a reference and gives it up with
// xkb_keymap_unref.
extern "C" struct xkb_keymap * xkb_x11_keymap_new_from_device(struct xkb_context *context, xcb_connection_t *connection, int32_t device_id, enum xkb_keymap_compile_flags flags)
{
    static const auto real = reinterpret_cast<decltype(&xkb_x11_keymap_new_from_device)>(x11Symbol("xkb_x11_keymap_new_from_device"));
    return real(context, connection, device_id, flags);
}

