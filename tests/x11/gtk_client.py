# A GTK 3 text view that reports the text it receives, as an ordinary GTK application reads
# keys. Prints "READY <window> <pid>" once it has the keyboard focus; on F12 it prints
# "TEXT <the text typed since the last report, as UTF-8 hex>" and starts over. With --slow its
# key handler takes a few milliseconds per key, like a busy application; with --clipboard TEXT
# it owns the clipboard with that text.
import os
import sys
import time

os.environ.setdefault("NO_AT_BRIDGE", "1")
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk

slow = "--slow" in sys.argv
clipboard = sys.argv[sys.argv.index("--clipboard") + 1] if "--clipboard" in sys.argv else None
window = Gtk.Window(title="Korvane GTK client")
window.set_default_size(400, 200)
view = Gtk.TextView()
window.add(view)
ready = False


def on_key(_widget, event):
    if event.keyval == Gdk.KEY_F12:
        buffer = view.get_buffer()
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        print("TEXT " + (text.encode().hex() or "-"), flush=True)
        buffer.set_text("")
        return True
    if slow:
        time.sleep(0.004)
    return False


def on_focus(_widget, _event):
    global ready
    if not ready:
        ready = True
        # A Wayland window has no X id.
        xid = window.get_window().get_xid() if hasattr(window.get_window(), "get_xid") else 0
        print("READY %d %d" % (xid, os.getpid()), flush=True)
    return False


view.connect("key-press-event", on_key)
view.connect("focus-in-event", on_focus)
window.connect("destroy", Gtk.main_quit)
window.show_all()
if clipboard:
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(clipboard, -1)
window.present()
Gtk.main()
