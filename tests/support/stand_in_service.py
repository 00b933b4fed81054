"""The life every stand-in service on a test's own bus shares: the object
made on the session bus, the name owned, "ready" printed, and an end on
SIGTERM."""

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(name, make):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = make(bus)
    owned = dbus.service.BusName(name, bus)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del owned, service
