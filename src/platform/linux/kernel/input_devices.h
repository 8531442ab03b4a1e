#pragma once
// The keyboards among the kernel's input devices: opened read only (never grabbed), their key
// state kept per device from their events, re-read whole after the kernel dropped events, and
// devices that come and go while the run goes on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>


namespace platform::kernel {

// Opens every keyboard not yet open and starts watching /dev/input for new ones; the number of
// keyboards open.
std::size_t openKeyboards();
// What the last opening found: keyboards that this user may not read.
bool keyboardsRefused();

// A key went down (repeat false) or up, on one device; down on any other keyboard or not.
struct KeyChange {
    std::uint16_t code = 0;
    bool down = false;
    bool downElsewhere = false;
};
// Waits up to timeoutMs (-1: without end) for events of the keyboards and handles them: every
// key change goes to onKey, in order; a device that went away is closed, a new one opened.
// False when the wait failed.
bool handleEvents(int timeoutMs, const std::function<void(const KeyChange&)>& onKey);
// Re-reads the key state of every keyboard from the kernel.
void readKeyStates();

// The modifiers that the keys down on all keyboards together set, in the user's keymap
// (xkbcommon's default rules: a key that the layout makes a Control key counts as one).
struct HeldModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    bool operator==(const HeldModifiers&) const = default;
};
HeldModifiers modifiersHeld();

} // namespace platform::kernel
