#pragma once
// Global hot keys, the application event loop and the end-of-input watcher.

#include <cstdint>

#include "platform/keyboard.h"

namespace platform {

struct HotKeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
};

// A hot-key press as delivered to the handler; each backend defines it. It lives only for
// the handler's call.
struct HotKeyEvent;
using HotKeyHandler = void (*)(const HotKeyEvent& event);

// Installs the handler for hot-key presses on the application's event target; 0 on success.
std::int32_t installHotKeyHandler(HotKeyHandler handler);
// Registers a system-wide hot key with a Carbon modifier mask; 0 on success. Registrations
// live until the process ends.
std::int32_t registerHotKey(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id);

struct HotKeyIdResult {
    std::int32_t status = 0; // 0 when the identifier was read
    HotKeyId id;
};
// Reads the identifier of the pressed hot key from the event.
HotKeyIdResult hotKeyEventId(const HotKeyEvent& event);

// Starts a detached thread that reads standard input to its end and discards it, then ends the
// whole process at once: status 0 at end of input; status 1 when standard input cannot be read,
// when standard output is gone (standardOutputGone, watched while waiting) or a line to it was
// lost. It ends the process without flushing or waiting on standard output, whose pipe may be
// full, so that the end of input always ends the run promptly.
void startInputEndWatcher();
// Keeps the helper out of the Dock and the application switcher.
void setActivationPolicyProhibited();
// Runs the application event loop on the main thread; returns only if the loop ever ends: when
// stopApplicationEventLoop was called, or when the window system went away.
void runApplicationEventLoop();
// Makes runApplicationEventLoop return once the handler that calls it has returned.
void stopApplicationEventLoop();

} // namespace platform
