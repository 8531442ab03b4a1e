#include "hotkeys/global_hotkeys.h"

#include <string>

#include "text/output.h"
#include "keys/accelerators.h"
#include "platform/hot_keys.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/streams.h"

namespace korvane {
namespace {

// Reports a press of one of our hot keys; events it cannot read or that are not ours are ignored.
void reportHotKeyPress(const platform::HotKeyEvent& event)
{
    const platform::HotKeyIdResult result = platform::hotKeyEventId(event);
    if (result.status != 0 || result.id.signature != HOTKEY_SIGNATURE)
        return;
    // A press that cannot be reported makes listening pointless.
    if (!printTagged("PRESSED ", std::to_string(result.id.id)))
        platform::stopApplicationEventLoop();
}

} // namespace

// Registers every accelerator as a hot key and reports presses until standard input ends.
std::int32_t holdHotkeys(std::span<const std::string_view> accelerators)
{
    if (platform::installHotKeyHandler(reportHotKeyPress) != 0) {
        if (std::optional<std::string> refusal = platform::windowSystemRefusal(platform::WindowSystemNeed::hotKeys))
            platform::writeError(*refusal);
        return 1;
    }
    for (std::size_t position = 0; position < accelerators.size(); ++position) {
        // The id is the position in the list, failed accelerators included, so the caller can
        // map each press back to what it asked for.
        const platform::HotKeyId id{HOTKEY_SIGNATURE, static_cast<std::uint32_t>(position)};
        const std::optional<KeyCode> key = mainKeyCode(accelerators[position]);
        if (!key || platform::registerHotKey(*key, carbonModifiers(accelerators[position]), id) != 0)
            printTagged("FAILED ", std::to_string(position));
    }
    if (!printTagged("READY", {}))
        return 1;
    // Started only now, so that an input already at its end cannot end the run before READY.
    platform::startInputEndWatcher();
    platform::setActivationPolicyProhibited();
    platform::runApplicationEventLoop();
    // The loop ends early only when a press could not be reported or the window system went
    // away: either way the hot keys no longer reach the caller.
    return platform::standardOutputFailed() || platform::keyboardStateLost() ? 1 : 0;
}

} // namespace korvane
