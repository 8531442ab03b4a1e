#pragma once
// The ways of hot keys, of the release watch and, where the compositor offers a client no way
// to post keys, of input, laid over the tables of the window system chosen: part of the session
// layer, like window_system.

#include "platform/linux/window_system_calls.h"

namespace platform::linux_backend {

// The window system's calls with the hot keys, the release watch's modifier state and their
// refusals of the way chosen for them; with kernelKeyboard, input through a kernel keyboard of
// the run's own when /dev/uinput may be written. Called once per run.
const WindowSystemCalls& withHotKeyWay(const WindowSystemCalls& base, bool kernelKeyboard = false);

// True when a run without a window system takes hot keys and releases from the kernel's
// keyboards (they can be read, or KORVANE_HOT_KEYS=kernel asks for them).
bool kernelHotKeysOnConsole();

} // namespace platform::linux_backend
