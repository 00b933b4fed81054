#!/usr/bin/env python3
"""Stands in for a notification server on a test's own session bus.

org.freedesktop.Notifications with the capabilities given on the command line
(comma-separated, possibly none). Every Notify and CloseNotification is
written to stdout as one JSON line, so the test reads exactly what the server
was sent. The test invokes an action through org.vigilo.Test.InvokeAction.
Prints "ready" once it owns the name.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.UInt32, dbus.Int32)):
        return int(value)
    return str(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus, capabilities):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.capabilities = capabilities
        self.last = 0

    def log(self, record):
        print(json.dumps(record, ensure_ascii=False), flush=True)

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(self.capabilities, signature="s")

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "vigilo tests", "1", "1.2")

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, expiry):
        if replaces:
            id = int(replaces)
        else:
            self.last += 1
            id = self.last
        self.log({"call": "Notify", "id": id, "app": plain(app), "replaces": int(replaces),
                  "icon": plain(icon), "summary": plain(summary), "body": plain(body),
                  "actions": plain(actions), "hints": plain(hints), "expiry": int(expiry)})
        return dbus.UInt32(id)

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, id):
        self.log({"call": "CloseNotification", "id": int(id)})
        self.NotificationClosed(id, 3)

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, id, reason):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, id, key):
        pass

    @dbus.service.method("org.vigilo.Test", in_signature="us")
    def InvokeAction(self, id, key):
        self.ActionInvoked(id, key)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
wanted = sys.argv[1] if len(sys.argv) > 1 else ""
served = Notifications(bus, [c for c in wanted.split(",") if c])
name = dbus.service.BusName(NOTIFICATIONS, bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
