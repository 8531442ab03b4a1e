#pragma once
// mutter's remote-desktop interface (org.gnome.Mutter.RemoteDesktop) on the session bus: one
// session per run, whose keys come from a keyboard of the seat in the compositor's keymap. The
// session ends when the run's bus connection closes, however the run ends, and mutter then lets
// go of every key that the session still holds down.

#include <cstdint>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

namespace platform::gnome {

// True when mutter's interface answers on the session bus. Asked once; the connection stays
// open for the run, since the session lives as long as the connection that made it.
bool remoteDesktopAnswers();
// True unless making the session was tried and failed: what counts as trusted before the first
// key, so that commands that post nothing make no session.
bool sessionUsable();
// True once the session has been created and started.
bool sessionStarted();
// Creates and starts the session on first need, and waits until the seat's clients have its
// keyboard; false when it cannot be had.
bool startSession();
// Presses or releases a key (an evdev code) through the session, without waiting for mutter;
// settleKeys waits until mutter has handled them all.
bool sendKey(std::uint16_t code, bool down);
bool settleKeys();
// True while the run holds the key down. Whatever it holds when it ends normally is let go.
bool keyHeld(std::uint16_t code);
// The bus connection broke or mutter stopped answering.
bool remoteDesktopBroken();
// Why the session cannot be had, as a line for standard error; nothing when it can.
std::optional<std::string> sessionRefusal();
// The run's session bus connection (null without one), for the other services of the bus.
sd_bus* sessionBus();

} // namespace platform::gnome
