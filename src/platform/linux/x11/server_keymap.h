#pragma once
// The keymap of the X server's core keyboard, read once per process and read again only when
// the server has told us that it changed: typing and the layout report share one copy.

#include <cstdint>

#include <xkbcommon/xkbcommon.h>

namespace platform::x11 {

// The core keyboard's XKB device id, asked for once; -1 without XKB.
std::int32_t coreKeyboardDevice();
// The server's keymap as it is now: the copy read before when no change of the mapping has
// reached us since (one round trip tells), else a fresh one. Borrowed: valid until the next
// call; take a reference to keep it. Null when it cannot be read.
xkb_keymap* serverKeymap();
// Drops the copy, so that the next call reads the keymap again (after a change of our own).
void forgetServerKeymap();

} // namespace platform::x11
