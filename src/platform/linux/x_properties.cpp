/*
 * Reads window properties from the X server and decodes them into numbers, titles, classes and
 * process ids. Sending a request and waiting for its reply are separate steps, so that a batch can
 * send all its requests before the first wait. The raw result is a PropertyAnswer, which keeps a
 * window that did not answer apart from one that lacks the property. The decoders check the
 * format, and for titles also the type, before they use the bytes.
 */
#include "platform/linux/x_properties.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/linux/display.h"

namespace platform::linux_backend {
namespace {

// Turns Latin-1 bytes (the encoding of STRING properties) into UTF-8.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes suffice: 0xE9
            // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

} // namespace

xcb_atom_t atom(const char* name)
{
    // An atom keeps its value as long as the X server runs, so one round trip per name is enough.
    // Failures are not stored, and the next call asks again.
    static std::map<std::string, xcb_atom_t> interned;
    auto found = interned.find(name);
    if (found != interned.end())
        return found->second;
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return XCB_NONE;
    // The 0 (only_if_exists) makes the server create an unknown atom, so XCB_NONE here means a
    // failed request and not an unused name.
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    if (result != XCB_NONE)
        interned.emplace(name, result);
    return result;
}

namespace {

// A 1 MiB cap (in 32-bit units) keeps a hostile property from exhausting memory.
constexpr std::uint32_t PROPERTY_LIMIT_UNITS = 262144;

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    // Any type is accepted, so the decoders have to check it. The first 0 leaves the property in
    // place after the read; a value beyond 262144 * 4 = 1048576 bytes arrives cut off.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, PROPERTY_LIMIT_UNITS);
}

PropertyAnswer answerOf(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
    // Uses up the cookie and tells three cases apart: an error or no reply leaves windowExists
    // false, type XCB_NONE means a window without the property, and anything else fills value,
    // possibly with no bytes.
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

PropertyAnswer readProperty(xcb_window_t window, xcb_atom_t property)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection || window == XCB_NONE || property == XCB_NONE)
        return {};
    return answerOf(connection, requestProperty(connection, window, property));
}

std::vector<PropertyAnswer> readProperties(const std::vector<xcb_window_t>& windows, xcb_atom_t property)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    // The answers stay parallel to the windows even when nothing can be asked.
    if (!connection || property == XCB_NONE)
        return std::vector<PropertyAnswer>(windows.size());
    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t window : windows)
        cookies.push_back(requestProperty(connection, window, property));
    // Replies are collected in request order, so answers[i] belongs to windows[i].
    std::vector<PropertyAnswer> answers;
    for (xcb_get_property_cookie_t cookie : cookies)
        answers.push_back(answerOf(connection, cookie));
    return answers;
}

std::optional<std::vector<std::uint32_t>> cardinalsOf(const PropertyAnswer& answer)
{
    if (!answer.value || answer.value->format != 32)
        return std::nullopt;
    // Counts whole 32-bit items: 12 bytes give 3. A property that is present but empty gives an
    // empty vector, not an absent one.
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
    if (!items || items->empty())
        return std::nullopt;
    return items->front();
}

std::optional<std::string> windowTitle(xcb_window_t window)
{
    ServerWaitLimit limit;
    PropertyAnswer utf8 = readProperty(window, atom("_NET_WM_NAME"));
    // A present but empty _NET_WM_NAME counts as the title; only a missing or wrongly typed one
    // leads on to WM_NAME.
    if (utf8.value && utf8.value->format == 8 && utf8.value->type == atom("UTF8_STRING"))
        return utf8.value->bytes;
    PropertyAnswer legacy = readProperty(window, XCB_ATOM_WM_NAME);
    if (!legacy.value || legacy.value->format != 8)
        return std::nullopt;
    if (legacy.value->type == XCB_ATOM_STRING)
        return latin1ToUtf8(legacy.value->bytes);
    if (legacy.value->type == atom("UTF8_STRING"))
        return legacy.value->bytes;
    return std::nullopt; // COMPOUND_TEXT and the like are not decoded
}

std::optional<WindowClass> windowClass(xcb_window_t window)
{
    ServerWaitLimit limit;
    PropertyAnswer answer = readProperty(window, XCB_ATOM_WM_CLASS);
    if (!answer.value || answer.value->format != 8)
        return std::nullopt;
    const std::string& bytes = answer.value->bytes;
    // WM_CLASS holds two zero-terminated strings, instance then class. For "xterm\0XTerm\0", end
    // is 5 and classEnd is 11, so the class takes 11 - 5 - 1 = 5 characters. A missing second
    // terminator is tolerated.
    std::size_t end = bytes.find('\0');
    if (end == std::string::npos)
        return WindowClass{latin1ToUtf8(bytes), {}};
    std::size_t classEnd = bytes.find('\0', end + 1);
    std::string className = bytes.substr(end + 1, classEnd == std::string::npos ? std::string::npos : classEnd - end - 1);
    return WindowClass{latin1ToUtf8(bytes.substr(0, end)), latin1ToUtf8(className)};
}

std::optional<std::int32_t> windowPid(xcb_window_t window)
{
    ServerWaitLimit limit;
    std::optional<std::uint32_t> pid = cardinal(window, "_NET_WM_PID");
    // Zero names no client process, and a value above 0x7FFFFFFF would not fit the signed result.
    if (!pid || *pid == 0 || *pid > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

} // namespace platform::linux_backend
