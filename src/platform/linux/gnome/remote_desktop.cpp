#include "platform/linux/gnome/remote_desktop.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/acting.h"
#include "platform/linux/client_intake.h"
#include "platform/linux/dbus/sd_bus.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/streams.h"

namespace platform::gnome {
namespace {

using linux_backend::BusError;
using linux_backend::BusRef;
using linux_backend::MessageRef;
using linux_backend::SdBus;

constexpr const char* MUTTER_SERVICE = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* MUTTER_INTERFACE = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* SESSION_INTERFACE = "org.gnome.Mutter.RemoteDesktop.Session";

// How long the first key waits on a seat that had no keyboard before the session's. Measured
// under headless mutter 43.8: keys sent at once after the seat gained the keyboard were lost
// (the clients had not yet made their keyboard objects); the same wait as for wlroots' virtual
// keyboard was enough in every run measured.
constexpr std::uint32_t NEW_SEAT_KEYBOARD_WAIT_US = 50000;

// How long mutter may take to answer for the keys sent. Beside two busy loops the first answer
// of a session (mutter adds the session's keyboard to the seat then) took up to 1.4 s, and
// one took more than the bus's usual 3 s, failing the run after its first characters; a
// client that reads nothing for 10 s stops the run alike.
constexpr std::uint64_t SETTLE_LIMIT_US = 10'000'000;
// Every other call on the connection, as the bus gives them.
constexpr std::uint64_t BUS_CALL_LIMIT_US = std::uint64_t{linux_backend::SERVER_WAIT_LIMIT_MS} * 1000;

// The evdev code of no key (KEY_RESERVED).
constexpr std::uint16_t WAKING_KEY = 0;

enum class State { untried, started, failed };

struct RemoteDesktop {
    bool asked = false;
    bool answers = false;
    const SdBus* bus = nullptr;
    BusRef connection;
    State state = State::untried;
    std::string sessionPath;
    bool broken = false;
    std::string failure;
    std::vector<std::uint16_t> held;

    // The session ends with the run: stopped here on a normal exit, with every key let go, and
    // by mutter when the connection closes on any other.
    ~RemoteDesktop()
    {
        if (state == State::started && !broken && connection) {
            while (!held.empty() && sendKey(held.back(), false)) {
            }
            BusError error;
            bus->call_method(connection.get(), MUTTER_SERVICE, sessionPath.c_str(), SESSION_INTERFACE, "Stop", &error.error,
                             nullptr, "");
        }
    }
};

RemoteDesktop remote;

// Notes a failed call: a broken connection or a timeout ends the session's use for the run.
void noteCallFailure(int result)
{
    if (result == -ETIMEDOUT || result == -ECONNRESET || result == -ENOTCONN || result == -EPIPE)
        remote.broken = true;
}

bool createSession()
{
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = remote.bus->call_method(remote.connection.get(), MUTTER_SERVICE, MUTTER_PATH, MUTTER_INTERFACE,
                                         "CreateSession", &error.error, &reply, "");
    MessageRef owned(reply);
    const char* path = nullptr;
    if (result < 0 || remote.bus->message_read(reply, "o", &path) < 0 || !path) {
        noteCallFailure(result);
        remote.failure = std::string("mutter refused a remote-desktop session: ") +
                         (error.error.message ? error.error.message : "no answer") + "\n";
        return false;
    }
    remote.sessionPath = path;
    return true;
}

bool start()
{
    BusError error;
    int result = remote.bus->call_method(remote.connection.get(), MUTTER_SERVICE, remote.sessionPath.c_str(),
                                         SESSION_INTERFACE, "Start", &error.error, nullptr, "");
    if (result < 0) {
        noteCallFailure(result);
        remote.failure = std::string("mutter did not start the remote-desktop session: ") +
                         (error.error.message ? error.error.message : "no answer") + "\n";
        return false;
    }
    return true;
}

// Presses or releases the key through the session, without waiting for anything.
bool post(std::uint16_t code, bool down)
{
    if (!sessionStarted())
        return false;
    sd_bus_message* raw = nullptr;
    if (remote.bus->message_new_method_call(remote.connection.get(), &raw, MUTTER_SERVICE, remote.sessionPath.c_str(),
                                            SESSION_INTERFACE, "NotifyKeyboardKeycode") < 0)
        return false;
    MessageRef message(raw);
    if (remote.bus->message_append(raw, "ub", std::uint32_t{code}, int{down}) < 0)
        return false;
    // Without a cookie the message asks for no reply; settleKeys waits for mutter instead.
    int result = remote.bus->send(remote.connection.get(), raw, nullptr);
    if (result < 0) {
        noteCallFailure(result);
        remote.broken = true;
        return false;
    }
    auto found = std::find(remote.held.begin(), remote.held.end(), code);
    if (down && found == remote.held.end())
        remote.held.push_back(code);
    else if (!down && found != remote.held.end())
        remote.held.erase(found);
    return true;
}

// Has the session's keyboard join the seat, and gives the clients time to make their keyboard
// objects. mutter adds the keyboard at the session's first key press, so a key that types
// nothing goes first: code 0, which mutter passes to no client (it notes it as invalid).
bool wakeKeyboard()
{
    if (!sendKey(WAKING_KEY, true) || !sendKey(WAKING_KEY, false) || !settleKeys())
        return false;
    if (!wayland::awaitSeatKeyboard())
        return false;
    sleepMicroseconds(NEW_SEAT_KEYBOARD_WAIT_US);
    return wayland::roundTrip();
}

} // namespace

bool remoteDesktopAnswers()
{
    if (remote.asked)
        return remote.answers;
    remote.asked = true;
    remote.bus = linux_backend::loadSdBus();
    if (!remote.bus)
        return false;
    remote.connection = linux_backend::openSessionBus();
    if (!remote.connection)
        return false;
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = remote.bus->call_method(remote.connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner", &error.error, &reply, "s", MUTTER_SERVICE);
    MessageRef owned(reply);
    int has = 0;
    remote.answers = result >= 0 && remote.bus->message_read(reply, "b", &has) >= 0 && has;
    if (!remote.answers)
        remote.connection.reset();
    return remote.answers;
}

bool sessionUsable() { return remoteDesktopAnswers() && remote.state != State::failed && !remote.broken; }

bool sessionStarted() { return remote.state == State::started && !remote.broken; }

bool startSession()
{
    if (remote.state != State::untried)
        return sessionStarted();
    if (!remoteDesktopAnswers()) {
        remote.state = State::failed;
        return false;
    }
    // The keyboard of the session joins the seat once the session starts. A seat that had none
    // gains it then, and its clients make their keyboard objects only once they hear of it:
    // keys sent before they have are lost.
    const bool hadKeyboard = wayland::seatHasKeyboard();
    if (!createSession() || !start()) {
        remote.state = State::failed;
        return false;
    }
    remote.state = State::started;
    linux_backend::noteActed();
    if (!hadKeyboard && !wakeKeyboard()) {
        remote.failure = "the remote-desktop session's keyboard did not join the seat\n";
        remote.state = State::failed;
        return false;
    }
    return true;
}

bool sendKey(std::uint16_t code, bool down) { return post(code, down); }

bool keyHeld(std::uint16_t code) { return std::find(remote.held.begin(), remote.held.end(), code) != remote.held.end(); }

bool settleKeys()
{
    if (!sessionStarted())
        return false;
    // mutter handles the session's calls in order: the answer to one more comes after every key.
    BusError error;
    sd_bus_message* reply = nullptr;
    remote.bus->set_method_call_timeout(remote.connection.get(), SETTLE_LIMIT_US);
    int result = remote.bus->call_method(remote.connection.get(), MUTTER_SERVICE, remote.sessionPath.c_str(),
                                         "org.freedesktop.DBus.Properties", "GetAll", &error.error, &reply, "s",
                                         SESSION_INTERFACE);
    remote.bus->set_method_call_timeout(remote.connection.get(), BUS_CALL_LIMIT_US);
    MessageRef owned(reply);
    linux_backend::noteActed();
    if (result < 0) {
        noteCallFailure(result);
        remote.broken = true;
        return false;
    }
    // mutter has taken the keys, and hands them to the clients at its next frame.
    linux_backend::markKeysTaken();
    return true;
}

bool remoteDesktopBroken() { return remote.broken; }

std::optional<std::string> sessionRefusal()
{
    if (remote.broken)
        return std::string("mutter's remote-desktop session stopped answering\n");
    if (remote.state == State::failed)
        return remote.failure.empty() ? std::string("mutter's remote-desktop session could not be made\n") : remote.failure;
    return std::nullopt;
}

sd_bus* sessionBus() { return remoteDesktopAnswers() ? remote.connection.get() : nullptr; }

} // namespace platform::gnome
