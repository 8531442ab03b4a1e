#pragma once
// The record of the characters that the last run left bound to spare keycodes, so that the next
// run types them with the same keymap. A client that reads the keymap anew after the keys
// (Xwayland's X clients ask the X server for it when they handle the change) would otherwise
// read keys typed with one binding in the next run's keymap.

#include <cstdint>
#include <vector>

#include "platform/linux/wlroots/typing_keymap.h"

namespace platform::wlroots {

struct KeptBindings {
    std::vector<Binding> bindings;
    std::uint64_t lastKeyMs = 0; // the monotonic time of the last key typed with them
};

// The record for this compositor; empty when there is none or it cannot be read whole.
KeptBindings readKeptBindings();
// Replaces the record; a failure to write it costs later runs a wait, nothing else.
void writeKeptBindings(const KeptBindings& kept);

} // namespace platform::wlroots
