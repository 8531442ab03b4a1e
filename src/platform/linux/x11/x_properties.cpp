/*
 * Reads atoms and window properties over the shared XCB connection and decodes them into C++
 * values. Sending a request is split from collecting its reply: a cookie comes first, and answerOf
 * later turns the reply into a PropertyAnswer. The decoders that take such an answer work on its
 * bytes alone and check the item format before they use them. Reads by property name go through
 * atom(), whose cache lasts for the whole process.
 */
#include "platform/linux/x11/x_properties.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "platform/linux/x11/compound_text.h"
#include "platform/linux/x11/display.h"

namespace platform::x11 {
namespace {

// Turns Latin-1 bytes (the encoding of STRING properties) into UTF-8.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            // Latin-1 codes equal Unicode code points, so two UTF-8 bytes are enough: 0xE9 gives
            // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

} // namespace

namespace {

// The atoms that the backend asks for, interned together at the first use of any: one round
// trip in place of one each.
constexpr const char* KNOWN_ATOMS[] = {
    "COMPOUND_TEXT", "UTF8_STRING", "WM_PROTOCOLS", "WM_STATE", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING", "_NET_NUMBER_OF_DESKTOPS", "_NET_WM_DESKTOP", "_NET_WM_NAME",
    "_NET_WM_PID", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_XKB_RULES_NAMES",
    "_KORVANE_SPARE_KEYS",
};

// Sends every request before waiting for the first reply, which is what makes the batch cost one
// round trip. cookies[i] belongs to names[i], so both must keep the same order. A name whose reply
// fails is left out of the map, so a later atom() call can ask for it again.
void internAll(xcb_connection_t* connection, std::map<std::string, xcb_atom_t>& interned,
               const std::vector<const char*>& names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        if (reply && reply->atom != XCB_NONE)
            interned.emplace(names[i], reply->atom);
        std::free(reply);
    }
}

} // namespace

xcb_atom_t atom(const char* name)
{
    // Never destroyed: the exit handlers that give keycodes back still ask for atoms.
    static std::map<std::string, xcb_atom_t>& interned = *new std::map<std::string, xcb_atom_t>;
    static bool knownAsked = false;
    auto found = interned.find(name);
    if (found != interned.end())
        return found->second;
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return XCB_NONE;
    if (!knownAsked) {
        // Set only once there is a connection, so a call made without a display does not use up
        // the batch. Names that fail in the batch are asked for one by one below.
        knownAsked = true;
        internAll(connection, interned, std::vector<const char*>(std::begin(KNOWN_ATOMS), std::end(KNOWN_ATOMS)));
        found = interned.find(name);
        if (found != interned.end())
            return found->second;
    }
    internAll(connection, interned, {name});
    found = interned.find(name);
    return found == interned.end() ? XCB_NONE : found->second;
}

namespace {

// A 1 MiB cap (in 32-bit units) keeps a hostile property from exhausting memory.
constexpr std::uint32_t PROPERTY_LIMIT_UNITS = 262144;

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    // The 0 after the connection keeps the property on the server after the read. The length
    // counts 32-bit units, so a longer value arrives cut to its first 1 MiB.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, PROPERTY_LIMIT_UNITS);
}

// Takes the reply for a cookie and frees it, copying the value out first. An error, such as a
// window that is gone, and a missing reply both leave windowExists false.
PropertyAnswer answerOf(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
    PropertyAnswer answer;
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, &error);
    if (error) {
        std::free(error);
        std::free(reply);
        return answer;
    }
    if (!reply)
        return answer;
    answer.windowExists = true;
    // A reply of type None means that the window exists without this property. A property that
    // exists but is empty still gets a value, with no bytes in it.
    if (reply->type != XCB_NONE) {
        Property value;
        value.type = reply->type;
        value.format = reply->format;
        int length = xcb_get_property_value_length(reply);
        if (length > 0)
            value.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
        answer.value = std::move(value);
    }
    std::free(reply);
    return answer;
}

} // namespace

xcb_get_property_cookie_t askProperty(xcb_window_t window, xcb_atom_t property)
{
    return requestProperty(displayConnection(), window, property);
}

PropertyAnswer propertyAnswer(xcb_get_property_cookie_t cookie)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return {};
    return answerOf(connection, cookie);
}

PropertyAnswer readProperty(xcb_window_t window, xcb_atom_t property)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    // atom() answers XCB_NONE when it fails, so a failed name ends here as an empty answer and no
    // request is sent.
    if (!connection || window == XCB_NONE || property == XCB_NONE)
        return {};
    return answerOf(connection, requestProperty(connection, window, property));
}

std::optional<std::vector<std::uint32_t>> cardinalsOf(const PropertyAnswer& answer)
{
    if (!answer.value || answer.value->format != 32)
        return std::nullopt;
    // An empty property gives an empty list, not an absent one. The bytes are copied because a
    // char buffer need not be aligned for 32-bit reads.
    std::vector<std::uint32_t> items(answer.value->bytes.size() / 4);
    if (!items.empty())
        std::memcpy(items.data(), answer.value->bytes.data(), items.size() * 4);
    return items;
}

std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, const char* property)
{
    return cardinalsOf(readProperty(window, atom(property)));
}

std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* property)
{
    std::optional<std::vector<std::uint32_t>> items = cardinals(window, property);
    // cardinals() can succeed with no items, so this check must come before front().
    if (!items || items->empty())
        return std::nullopt;
    return items->front();
}

std::optional<std::string> windowTitle(xcb_window_t window)
{
    ServerWaitLimit limit;
    PropertyAnswer utf8 = readProperty(window, atom("_NET_WM_NAME"));
    // A _NET_WM_NAME of another type or format is passed over for WM_NAME, but an empty one of the
    // right type is returned as an empty title.
    if (utf8.value && utf8.value->format == 8 && utf8.value->type == atom("UTF8_STRING"))
        return utf8.value->bytes;
    PropertyAnswer legacy = readProperty(window, XCB_ATOM_WM_NAME);
    if (!legacy.value || legacy.value->format != 8)
        return std::nullopt;
    if (legacy.value->type == XCB_ATOM_STRING)
        return latin1ToUtf8(legacy.value->bytes);
    if (legacy.value->type == atom("UTF8_STRING"))
        return legacy.value->bytes;
    // xterm stores a title that Latin-1 cannot hold this way, without _NET_WM_NAME.
    if (legacy.value->type == atom("COMPOUND_TEXT"))
        return compoundTextToUtf8(legacy.value->bytes);
    return std::nullopt;
}

std::optional<WindowClass> windowClassOf(const PropertyAnswer& answer)
{
    if (!answer.value || answer.value->format != 8)
        return std::nullopt;
    const std::string& bytes = answer.value->bytes;
    // The value holds two NUL-terminated strings. For "xterm\0XTerm\0", end is 5 and classEnd is
    // 11, so the class is the 5 bytes from offset 6. If the second NUL is missing, the class runs
    // to the end of the value; if the first is missing, everything is the instance and the class
    // stays empty.
    std::size_t end = bytes.find('\0');
    if (end == std::string::npos)
        return WindowClass{latin1ToUtf8(bytes), {}};
    std::size_t classEnd = bytes.find('\0', end + 1);
    std::string className = bytes.substr(end + 1, classEnd == std::string::npos ? std::string::npos : classEnd - end - 1);
    return WindowClass{latin1ToUtf8(bytes.substr(0, end)), latin1ToUtf8(className)};
}

std::optional<std::int32_t> windowPidOf(const PropertyAnswer& answer)
{
    std::optional<std::vector<std::uint32_t>> items = cardinalsOf(answer);
    // Zero names no client process, and a value above 0x7FFFFFFF would not fit the signed result:
    // 0x80000000 would turn negative.
    if (!items || items->empty() || items->front() == 0 || items->front() > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<std::int32_t>(items->front());
}

} // namespace platform::x11
