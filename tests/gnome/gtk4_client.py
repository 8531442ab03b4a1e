# A GTK 4 text view that reports the text it receives, as an ordinary GTK 4 application reads
# keys. Prints "READY 0 <pid>" once its window is active; on F12 it prints "TEXT <the text
# typed since the last report, as UTF-8 hex>" and starts over. With --clipboard TEXT it owns
# the clipboard with that text; with --name NAME it registers under that name.
import os
import sys

os.environ.setdefault("GSK_RENDERER", "cairo")
import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, GLib, Gtk

# What GTK 4 names the application on the accessibility bus, as GTK 3 names it by its program;
# --name gives it another application's name, to stand in for it.
name = sys.argv[sys.argv.index("--name") + 1] if "--name" in sys.argv else "gtk4_client.py"
GLib.set_prgname(name)
GLib.set_application_name(name)
clipboard = sys.argv[sys.argv.index("--clipboard") + 1] if "--clipboard" in sys.argv else None
ready = False


def on_key(_controller, keyval, _keycode, _state):
    if keyval == Gdk.KEY_F12:
        buffer = view.get_buffer()
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        print("TEXT " + (text.encode().hex() or "-"), flush=True)
        buffer.set_text("")
        return True
    return False


def on_active(window, _property):
    global ready
    if window.is_active() and not ready:
        ready = True
        print("READY 0 %d" % os.getpid(), flush=True)


window = Gtk.Window(title="Korvane GTK 4 client")
window.set_default_size(400, 200)
view = Gtk.TextView()
window.set_child(view)
controller = Gtk.EventControllerKey()
controller.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
controller.connect("key-pressed", on_key)
view.add_controller(controller)
window.connect("notify::is-active", on_active)
window.connect("close-request", lambda *_: loop.quit())
if clipboard:
    Gdk.Display.get_default().get_clipboard().set(clipboard)
window.present()
view.grab_focus()
loop = GLib.MainLoop()
loop.run()
