// Why a wlroots compositor cannot give a command what it needs, as one line for standard error.
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/windows.h"

namespace platform::wlroots {

std::optional<std::string> refusal(WindowSystemNeed need)
{
    switch (need) {
    case WindowSystemNeed::modifierState:
        return std::string("the Wayland compositor tells no client which keys are held: a release cannot be watched\n");
    case WindowSystemNeed::heldKeys:
        return std::string("the Wayland compositor tells no client which keys are held\n");
    case WindowSystemNeed::postEvents:
        if (wayland::compositorBroken())
            return std::string("the Wayland compositor stopped answering\n");
        return std::nullopt;
    case WindowSystemNeed::windows:
        return windowsRefusal();
    case WindowSystemNeed::hotKeys:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform::wlroots
