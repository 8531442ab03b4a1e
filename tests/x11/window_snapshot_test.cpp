// What the helper reads of windows is read again once it has acted: a command that asks where
// input goes, acts, and asks again sees the windows as they are after its action.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/applications.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/streams.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

// The 32-bit items of a property of the root window, read on the test's own connection.
std::vector<std::uint32_t> rootItems(const char* property)
{
    xcb_connection_t* connection = testConnection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(property)), property), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::free(atom);
    std::vector<std::uint32_t> items;
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        items.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

// Waits until the window has the focus and the window manager names it active and topmost.
bool waitUntilInFront(std::uint32_t window)
{
    for (int tries = 0; tries < 1000; ++tries) {
        xcb_connection_t* connection = testConnection();
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        bool focused = focus && focus->focus == window;
        std::free(focus);
        std::vector<std::uint32_t> active = rootItems("_NET_ACTIVE_WINDOW");
        std::vector<std::uint32_t> stacked = rootItems("_NET_CLIENT_LIST_STACKING");
        if (focused && !active.empty() && active.front() == window && !stacked.empty() && stacked.back() == window)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The processes that the report of where input goes names: the front application, the
// focused application and the owner of the topmost ordinary window.
struct Receivers {
    platform::Pid front = 0, focus = 0, top = 0;
    bool operator==(const Receivers&) const = default;
};

void PrintTo(const Receivers& receivers, std::ostream* out)
{
    *out << "front=" << receivers.front << " focus=" << receivers.focus << " top=" << receivers.top;
}

Receivers receivers()
{
    Receivers found;
    if (std::optional<platform::RunningApplication> front = platform::frontmostApplication())
        found.front = front->processIdentifier;
    platform::AccessibilityElementRef systemWide = platform::createSystemWideElement();
    platform::AttributeResult focused = platform::copyAttributeValue(*systemWide, "AXFocusedApplication");
    if (auto* element = std::get_if<platform::AccessibilityElementRef>(&focused.value))
        found.focus = platform::elementPid(**element).value_or(0);
    std::optional<platform::Value> list = platform::copyWindowList();
    for (const platform::Value& window : *platform::asArray(*list)) {
        const platform::Dictionary& entries = *platform::asTextKeyedDictionary(window);
        if (*platform::asInteger(*platform::lookup(entries, "kCGWindowLayer")) != 0)
            continue;
        if (const platform::Value* pid = platform::lookup(entries, "kCGWindowOwnerPID"))
            found.top = static_cast<platform::Pid>(*platform::asInteger(*pid));
        break;
    }
    return found;
}

void postShift(bool down)
{
    platform::KeyboardEventRef event = platform::createKeyboardEvent(56, down);
    platform::setEventFlags(*event, down ? platform::kCGEventFlagMaskShift : 0);
    platform::postEvent(*event);
}

void postText(std::u16string_view units)
{
    for (bool down : {true, false}) {
        platform::KeyboardEventRef event = platform::createKeyboardEvent(0, down);
        platform::setEventUnicodeString(*event, {units.data(), units.size()});
        platform::postEvent(*event);
    }
}

struct Action {
    const char* name;
    void (*act)();
};

const Action ACTIONS[] = {
    {"PostedKey", [] {
         postShift(true);
         postShift(false);
     }},
    {"TypedText", [] { postText(u"a"); }},
    {"Pause", [] { platform::sleepMicroseconds(1); }},
};

void PrintTo(const Action& action, std::ostream* out) { *out << action.name; }

struct WindowSnapshot : XTest, ::testing::WithParamInterface<Action> {};

TEST_P(WindowSnapshot, AnswersFollowTheFocusThatMovedBeforeTheHelperActed)
{
    Recorder first = startRecorder("first");
    ASSERT_TRUE(waitUntilInFront(first.window));
    EXPECT_EQ(receivers(), (Receivers{first.pid, first.pid, first.pid}));
    // Another client takes the focus while the helper does nothing; then the helper acts.
    Recorder second = startRecorder("second");
    ASSERT_TRUE(waitUntilInFront(second.window));
    GetParam().act();
    EXPECT_EQ(receivers(), (Receivers{second.pid, second.pid, second.pid}));
    stopChild(second.child);
    stopChild(first.child);
}

INSTANTIATE_TEST_SUITE_P(Actions, WindowSnapshot, ::testing::ValuesIn(ACTIONS),
                         [](const ::testing::TestParamInfo<Action>& param) { return std::string(param.param.name); });

} // namespace
} // namespace korvane_x11_test
