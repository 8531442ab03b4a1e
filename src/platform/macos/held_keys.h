#pragma once
// Keys that this process has posted down and not yet up. The session keeps a posted key down,
// and a posted modifier key in its modifier state, until the key's key-up comes, whoever posts
// it. Whatever is still down when the process exits is let go then; the guardian hears of every
// key, so that none stays down when the process is ended by a signal or killed. Backend-private.

#include <span>

#include "platform/keyboard.h"

namespace platform::macos {

// Records a key before its key-down is posted; the first one starts the guardian.
void noteKeyDown(KeyCode key);
// Records a key after its key-up has been posted.
void noteKeyUp(KeyCode key);

// Posts a key-up for each of these keys (given in the order in which they went down): the
// ordinary keys first, then the modifier keys, each group last pressed first, and each event
// with the flags of the modifier keys still down after it and of those the user holds on the
// keyboard. A modifier key that the user holds (that very key: left and right are told apart)
// gets no key-up: it would clear the user's own from the session's state. It neither reads nor
// changes the record of this process, so that the guardian can use it too.
void postReleases(std::span<const KeyCode> downInPressOrder);

} // namespace platform::macos
