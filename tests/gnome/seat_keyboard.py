# The user's keyboard on the seat of a headless mutter, as on a desktop: a remote-desktop
# session of its own, whose keyboard joins the seat. Prints READY once the session runs; each
# line "press CODE" or "release CODE" (an evdev code) presses or lets go of a key, answered by
# "DONE"; the end of input ends the session.
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
SESSION_INTERFACE = "org.gnome.Mutter.RemoteDesktop.Session"


def call(path, interface, method, arguments=None, reply=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, arguments,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, -1, None)


session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")[0]
call(session, SESSION_INTERFACE, "Start")
# mutter adds the session's keyboard to the seat at its first key: one that types nothing.
for down in (True, False):
    call(session, SESSION_INTERFACE, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (0, down)))
print("READY", flush=True)
for line in sys.stdin:
    words = line.split()
    if len(words) == 2 and words[0] in ("press", "release"):
        call(session, SESSION_INTERFACE, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (int(words[1]), words[0] == "press")))
        print("DONE", flush=True)
