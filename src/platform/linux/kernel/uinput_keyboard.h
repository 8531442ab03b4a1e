#pragma once
// A kernel keyboard (uinput) for compositors that offer a client no way to post keys: made for
// the run, its keys typed in the compositor's keymap (the compositor applies its keymap to
// every keyboard it reads), destroyed at the end. The kernel destroys it too when the helper
// dies, and the compositor then lets go of whatever it held.

#include <optional>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/window_system_calls.h"

namespace platform::kernel {

// The keymap that the compositor gives every keyboard, and the group in effect; a reference of
// the caller's.
using CompositorKeymapSource = std::optional<linux_backend::CurrentKeymap> (*)();

// True when /dev/uinput may be written.
bool uinputWritable();

// The keyboard calls of the uinput keyboard: post, trusted and offered; the others are base's.
const linux_backend::KeyboardCalls& uinputKeyboardCalls(const linux_backend::KeyboardCalls& base,
                                                       CompositorKeymapSource keymap);

} // namespace platform::kernel
