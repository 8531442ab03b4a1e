// Keyboard events, posted by the window system of the run.
#include "platform/keyboard.h"

#include "platform/linux/window_system_calls.h"

namespace platform {
namespace {

const linux_backend::KeyboardCalls& calls() { return *linux_backend::windowSystemCalls().keyboard; }

} // namespace

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

bool isProcessTrusted() { return calls().trusted(); }

bool preflightPostEventAccess() { return calls().offered(); }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    if (!calls().offered())
        return nullptr;
    return KeyboardEventRef(new KeyboardEvent{key, keyDown, 0, false, {}});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags) { event.flags = flags; }

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    event.hasText = true;
    event.text.assign(units.begin(), units.end());
}

bool postEvent(KeyboardEvent& event) { return calls().post(event); }

void announceUnicodeText(std::u16string_view units) { calls().announceText(units); }

CGEventFlags eventSourceFlagsState(CGEventSourceStateID) { return linux_backend::heldModifierFlags(); }

bool keyboardStateLost() { return calls().lost(); }

} // namespace platform
