#pragma once
// KWin's fake input device (org_kde_kwin_fake_input): keys pressed as if on a keyboard of the
// seat, in KWin's keymap. KWin offers it only to programs that a desktop entry trusts.

#include <cstdint>
#include <span>

namespace platform::kde {

// One key going down or up, by its evdev code.
struct KeyPress {
    std::uint16_t code;
    bool down;
};

// True when KWin offers fake input to this program and still answers.
bool fakeInputOffered();
// Binds the device and starts the guardian before the first key is planned: KWin makes the
// device (several milliseconds) while the run compiles the keymap and plans the keys. The seat's
// keymap is read first, in its own round trip, so that it does not wait for the device.
void prepareFakeInput();
// Sends the keys in order, without waiting for KWin; false when they could not go out. Every key
// that goes down here is let go before the run ends (releaseHeldKeys).
bool sendKeys(std::span<const KeyPress> keys);
// Waits until KWin has handled every key sent; false when it could not be reached.
bool keysHandled();
// The keys this run holds down now, in the order they went down.
std::span<const std::uint16_t> heldKeys();
// Lets go of every key still held; on every way out of the run.
void releaseHeldKeys();

} // namespace platform::kde
