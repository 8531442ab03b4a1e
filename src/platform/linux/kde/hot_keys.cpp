// Global shortcuts under KWin through KDE's shortcut service (org.kde.kglobalaccel, which KWin
// runs): each hot key is an action of the helper's component, named after the run's process,
// and the service signals its presses. A shortcut that another component holds is refused.
// The service keeps shortcuts after their program is gone, where they would swallow the user's
// keys: a guardian takes the run's shortcuts away when it ends, however it ends, and each run
// first takes away those of runs that are gone (a guardian killed with its helper).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/linux/guardian.h"
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/layout.h"
#include "platform/linux/kde/session_bus.h"

namespace platform::kde {
namespace {

constexpr const char* SERVICE = "org.kde.kglobalaccel";
constexpr const char* COMPONENT = "korvane-dictation-helper";
constexpr const char* COMPONENT_PATH = "/component/korvane_dictation_helper";
constexpr const char* COMPONENT_NAME = "Korvane dictation helper";
constexpr const char* ACTION_PREFIX = "hotkey-";


// Qt's key codes, in which the service takes shortcuts.
constexpr int QT_SHIFT = 0x02000000;
constexpr int QT_CONTROL = 0x04000000;
constexpr int QT_ALT = 0x08000000;
// The service's flags for setShortcut: the shortcut is in effect, and not the one it knew.
constexpr std::uint32_t SET_PRESENT = 2;
constexpr std::uint32_t NO_AUTOLOADING = 4;

struct Registered {
    std::string action;
    int qtKey = 0;
    HotKeyId id;
    // Between the service's press and release signals: it signals presses again while the
    // shortcut is held (auto-repeat), which are not new presses.
    bool down = false;
};

struct HotKeys {
    HotKeyHandler handler = nullptr;
    std::vector<Registered> registered;
    linux_backend::SlotRef pressed;
    linux_backend::SlotRef released;
};

HotKeys hotKeys;

struct KeyName {
    xkb_keysym_t keysym;
    int qtKey;
};

// Keys whose Qt code is not their character.
constexpr KeyName QT_KEYS[] = {
    {XKB_KEY_Escape, 0x01000000},   {XKB_KEY_Tab, 0x01000001},      {XKB_KEY_BackSpace, 0x01000003},
    {XKB_KEY_Return, 0x01000004},   {XKB_KEY_KP_Enter, 0x01000005}, {XKB_KEY_Insert, 0x01000006},
    {XKB_KEY_Delete, 0x01000007},   {XKB_KEY_Pause, 0x01000008},    {XKB_KEY_Print, 0x01000009},
    {XKB_KEY_Home, 0x01000010},     {XKB_KEY_End, 0x01000011},      {XKB_KEY_Left, 0x01000012},
    {XKB_KEY_Up, 0x01000013},       {XKB_KEY_Right, 0x01000014},    {XKB_KEY_Down, 0x01000015},
    {XKB_KEY_Page_Up, 0x01000016},  {XKB_KEY_Page_Down, 0x01000017},
};

// The Qt code of the key at the X keycode, as the first layout of KWin's keymap names it; 0
// for a key it cannot name.
int qtKeyAt(std::uint8_t keycode)
{
    xkb_keymap* keymap = kwinKeymap();
    if (!keymap)
        return 0;
    const xkb_keysym_t* symbols = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &symbols) < 1)
        return 0;
    const xkb_keysym_t keysym = symbols[0];
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return 0x01000030 + static_cast<int>(keysym - XKB_KEY_F1);
    for (const KeyName& name : QT_KEYS)
        if (name.keysym == keysym)
            return name.qtKey;
    // Printable ASCII: Qt names a letter by its capital.
    if (keysym >= 0x20 && keysym <= 0x7e)
        return keysym >= 'a' && keysym <= 'z' ? static_cast<int>(keysym - 'a' + 'A') : static_cast<int>(keysym);
    return 0;
}

int qtModifiers(linux_backend::ModifierKeys keys)
{
    int modifiers = 0;
    if (keys & linux_backend::MODIFIER_CONTROL)
        modifiers |= QT_CONTROL;
    if (keys & linux_backend::MODIFIER_ALT)
        modifiers |= QT_ALT;
    if (keys & linux_backend::MODIFIER_SHIFT)
        modifiers |= QT_SHIFT;
    return modifiers;
}

// Appends the service's action id: component, action, and their names for people.
int appendActionId(sd_bus_message* message, const std::string& action, const std::string& actionName)
{
    return bus().message_append(message, "as", 4, COMPONENT, action.c_str(), COMPONENT_NAME, actionName.c_str());
}

bool unregisterAction(sd_bus* connection, const std::string& action)
{
    linux_backend::BusError error;
    sd_bus_message* raw = nullptr;
    const int result = bus().call_method(connection, SERVICE, "/kglobalaccel", "org.kde.KGlobalAccel", "unregister",
                                         &error.error, &raw, "ss", COMPONENT, action.c_str());
    linux_backend::MessageRef reply(raw);
    return result >= 0;
}

// The process whose run an action belongs to; 0 for an action of no run.
pid_t actionProcess(const std::string& action)
{
    if (!action.starts_with(ACTION_PREFIX))
        return 0;
    return static_cast<pid_t>(std::atol(action.c_str() + std::char_traits<char>::length(ACTION_PREFIX)));
}

// Takes away the shortcuts of runs whose process is gone.
void removeShortcutsOfGoneRuns()
{
    linux_backend::BusError error;
    sd_bus_message* raw = nullptr;
    if (bus().call_method(sessionBus(), SERVICE, COMPONENT_PATH, "org.kde.kglobalaccel.Component", "shortcutNames",
                          &error.error, &raw, "") < 0)
        return; // no such component: nothing was left
    linux_backend::MessageRef reply(raw);
    std::vector<std::string> gone;
    if (bus().message_enter_container(reply.get(), 'a', "s") <= 0)
        return;
    const char* name = nullptr;
    while (bus().message_read(reply.get(), "s", &name) > 0) {
        const pid_t pid = actionProcess(name);
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            gone.emplace_back(name);
    }
    for (const std::string& action : gone)
        unregisterAction(sessionBus(), action);
}

// In the guardian: takes the run's shortcuts away, on a connection of its own.
void unregisterActions(const std::vector<linux_backend::Guarded>& actions)
{
    if (linux_backend::BusRef connection = linux_backend::openSessionBus())
        for (const linux_backend::Guarded& action : actions)
            unregisterAction(connection.get(), action.name);
}

constexpr char ACTION = 'A';
linux_backend::Guardian guardian{unregisterActions};

bool guard(const std::string& action) { return linux_backend::guardHold(guardian, {ACTION, action}); }

int onPressed(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* component = nullptr;
    const char* action = nullptr;
    std::int64_t timestamp = 0;
    if (bus().message_read(message, "ssx", &component, &action, &timestamp) <= 0 || std::string(component) != COMPONENT)
        return 0;
    for (Registered& registered : hotKeys.registered)
        if (registered.action == action && hotKeys.handler && !registered.down) {
            registered.down = true;
            const HotKeyEvent event{registered.id};
            hotKeys.handler(event);
        }
    return 0;
}

int onReleased(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* component = nullptr;
    const char* action = nullptr;
    std::int64_t timestamp = 0;
    if (bus().message_read(message, "ssx", &component, &action, &timestamp) <= 0 || std::string(component) != COMPONENT)
        return 0;
    for (Registered& registered : hotKeys.registered)
        if (registered.action == action)
            registered.down = false;
    return 0;
}

linux_backend::HotKeyResult installHandler(HotKeyHandler handler)
{
    if (!sessionBus())
        return linux_backend::HotKeyResult::unavailable;
    hotKeys.handler = handler;
    removeShortcutsOfGoneRuns();
    sd_bus_slot* slot = nullptr;
    if (bus().match_signal(sessionBus(), &slot, SERVICE, COMPONENT_PATH, "org.kde.kglobalaccel.Component",
                           "globalShortcutPressed", onPressed, nullptr) < 0)
        return linux_backend::HotKeyResult::unavailable;
    hotKeys.pressed.reset(slot);
    if (bus().match_signal(sessionBus(), &slot, SERVICE, COMPONENT_PATH, "org.kde.kglobalaccel.Component",
                           "globalShortcutReleased", onReleased, nullptr) < 0)
        return linux_backend::HotKeyResult::unavailable;
    hotKeys.released.reset(slot);
    return linux_backend::HotKeyResult::done;
}

linux_backend::HotKeyResult registerKey(const linux_backend::HotKey& hotKey, HotKeyId id)
{
    const int keyCode = qtKeyAt(hotKey.key);
    if (keyCode == 0)
        return linux_backend::HotKeyResult::noKey;
    const int qtKey = keyCode | qtModifiers(hotKey.modifiers);
    // The same shortcut twice (cmd+k after ctrl+k) is one shortcut, held by the first.
    if (std::any_of(hotKeys.registered.begin(), hotKeys.registered.end(),
                    [&](const Registered& registered) { return registered.qtKey == qtKey; }))
        return linux_backend::HotKeyResult::taken;
    linux_backend::BusError error;
    sd_bus_message* raw = nullptr;
    int available = 0;
    if (bus().call_method(sessionBus(), SERVICE, "/kglobalaccel", "org.kde.KGlobalAccel", "isGlobalShortcutAvailable",
                          &error.error, &raw, "is", qtKey, COMPONENT) < 0)
        return linux_backend::HotKeyResult::unavailable;
    linux_backend::MessageRef availableReply(raw);
    if (bus().message_read(availableReply.get(), "b", &available) <= 0 || !available)
        return linux_backend::HotKeyResult::taken;

    const std::string action = ACTION_PREFIX + std::to_string(::getpid()) + "-" + std::to_string(id.id);
    const std::string actionName = "Hot key " + std::to_string(id.id);
    // Told before the service has it, so that no shortcut outlives the run.
    if (!guard(action))
        return linux_backend::HotKeyResult::refused;
    auto call = [&](const char* member, auto&& appendRest) -> linux_backend::MessageRef {
        sd_bus_message* request = nullptr;
        if (bus().message_new_method_call(sessionBus(), &request, SERVICE, "/kglobalaccel", "org.kde.KGlobalAccel",
                                          member) < 0)
            return nullptr;
        linux_backend::MessageRef owned(request);
        if (appendActionId(request, action, actionName) < 0 || appendRest(request) < 0)
            return nullptr;
        linux_backend::BusError callError;
        sd_bus_message* reply = nullptr;
        if (bus().call(sessionBus(), request, 0, &callError.error, &reply) < 0)
            return nullptr;
        return linux_backend::MessageRef(reply);
    };
    if (!call("doRegister", [](sd_bus_message*) { return 0; }))
        return linux_backend::HotKeyResult::refused;
    linux_backend::MessageRef set = call("setShortcut", [&](sd_bus_message* request) {
        return bus().message_append(request, "aiu", 1, qtKey, SET_PRESENT | NO_AUTOLOADING);
    });
    // The service answers the keys it gave the action: none when another component has them.
    bool given = false;
    if (set && bus().message_enter_container(set.get(), 'a', "i") > 0) {
        int answered = 0;
        while (bus().message_read(set.get(), "i", &answered) > 0)
            given = given || answered == qtKey;
    }
    if (!given) {
        unregisterAction(sessionBus(), action);
        return linux_backend::HotKeyResult::taken;
    }
    hotKeys.registered.push_back({action, qtKey, id});
    return linux_backend::HotKeyResult::done;
}

// Until the session bus goes away; the end of input ends the run before that.
void runLoop()
{
    sd_bus* connection = sessionBus();
    if (!connection)
        return;
    for (;;) {
        int processed = bus().process(connection, nullptr);
        if (processed < 0)
            return;
        if (processed > 0)
            continue;
        if (bus().wait(connection, UINT64_MAX) < 0 && errno != EINTR)
            return;
    }
}

void stopLoop() {}

} // namespace

const linux_backend::HotKeyCalls KDE_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::kde
