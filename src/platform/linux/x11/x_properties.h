#pragma once
// Atoms and window properties, read through the shared display connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace platform::x11 {

// The atom of a name, interned once per process; XCB_NONE without a display.
xcb_atom_t atom(const char* name);

struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0; // 8, 16 or 32
    std::string bytes;       // the raw value, in the server's item size
};

struct PropertyAnswer {
    bool windowExists = false;      // false when the window is gone (or there is no display)
    std::optional<Property> value;  // absent when the window has no such property
};

// Reads a whole property of any type.
PropertyAnswer readProperty(xcb_window_t window, xcb_atom_t property);
// Asks for a whole property without waiting for the answer, and takes the answer later:
// questions asked together cost one round trip. Ask only with a display (displayConnection()).
xcb_get_property_cookie_t askProperty(xcb_window_t window, xcb_atom_t property);
PropertyAnswer propertyAnswer(xcb_get_property_cookie_t cookie);
// The 32-bit items of a property answer; absent when missing or of another format.
std::optional<std::vector<std::uint32_t>> cardinalsOf(const PropertyAnswer& answer);
// The 32-bit items of a property (CARDINAL, WINDOW, ATOM); absent when missing or of another format.
std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, const char* property);
// The first 32-bit item of a property.
std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* property);

// The title of a window: _NET_WM_NAME (UTF-8), else WM_NAME (STRING, COMPOUND_TEXT or
// UTF8_STRING, turned into UTF-8); absent when its COMPOUND_TEXT cannot be decoded.
std::optional<std::string> windowTitle(xcb_window_t window);
// The two parts of WM_CLASS: the instance name and the class name.
struct WindowClass {
    std::string instance;
    std::string className;
};
std::optional<WindowClass> windowClassOf(const PropertyAnswer& answer);
// The process of a window from its _NET_WM_PID; absent when the window does not name it.
std::optional<std::int32_t> windowPidOf(const PropertyAnswer& answer);

} // namespace platform::x11
