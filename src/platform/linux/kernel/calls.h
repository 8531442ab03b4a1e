#pragma once
// Hot keys and the held modifiers read from the kernel's input devices (/dev/input/event*), for
// runs whose window system tells a client neither: any Wayland compositor, and the console.
// The devices are opened only by "--hotkeys" and "--watch-release", read only and never grabbed,
// and closed when the run ends.

#include <optional>
#include <string>

#include "platform/linux/window_system_calls.h"

namespace platform::kernel {

extern const linux_backend::HotKeyCalls KERNEL_HOT_KEYS;

// True when at least one keyboard among the input devices can be read.
bool devicesReadable();
// The modifier keys held on all keyboards together (Caps Lock's lock not among them), read
// from the devices' key state; the devices are opened at the first call.
linux_backend::ModifierKeys heldModifiers();
// Why the devices cannot give what a command needs, with how a user enables them; nothing when
// they can, or for needs they do not serve.
std::optional<std::string> refusal(WindowSystemNeed need);

} // namespace platform::kernel
