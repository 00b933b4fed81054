#!/usr/bin/env python3
"""Stands in for logind on a test's own bus given as the session bus.

Owns org.freedesktop.login1 and exports /org/freedesktop/login1 with the
Manager's PrepareForSleep(b) signal, which it emits when the test calls
org.vigilo.Test.Sleep(b).
Prints "ready" once it owns the name.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOGIN1 = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method("org.vigilo.Test", in_signature="b")
    def Sleep(self, start):
        self.PrepareForSleep(start)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = Manager(bus)
    name = dbus.service.BusName(LOGIN1, bus)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del name, manager


if __name__ == "__main__":
    sys.exit(main())
