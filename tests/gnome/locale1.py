# The system's keyboard settings as systemd-localed offers them on the system bus
# (org.freedesktop.locale1), which mutter reads for its keymap when no shell sets one: the
# test's system bus serves the layouts and options given on the command line.
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.locale1">
    <property name="Locale" type="as" access="read"/>
    <property name="VConsoleKeymap" type="s" access="read"/>
    <property name="VConsoleKeymapToggle" type="s" access="read"/>
    <property name="X11Layout" type="s" access="read"/>
    <property name="X11Model" type="s" access="read"/>
    <property name="X11Variant" type="s" access="read"/>
    <property name="X11Options" type="s" access="read"/>
  </interface>
</node>
"""

layouts, variants, options = (sys.argv[1:] + ["", "", ""])[:3]
values = {
    "Locale": GLib.Variant("as", ["LANG=C.UTF-8"]),
    "VConsoleKeymap": GLib.Variant("s", ""),
    "VConsoleKeymapToggle": GLib.Variant("s", ""),
    "X11Layout": GLib.Variant("s", layouts),
    "X11Model": GLib.Variant("s", "pc105"),
    "X11Variant": GLib.Variant("s", variants),
    "X11Options": GLib.Variant("s", options),
}


def get_property(_connection, _sender, _path, _interface, name):
    return values[name]


def on_bus(connection, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/locale1", node.interfaces[0], None, get_property, None)


def on_name(_connection, _name):
    print("READY", flush=True)


Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.locale1", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *_: sys.exit(1))
GLib.MainLoop().run()
