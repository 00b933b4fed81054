#!/usr/bin/env python3
"""Owns org.freedesktop.Notifications on a test's session bus and floods it
with PropertiesChanged about Inhibited, as a misbehaving notification server
might, while never answering a call made to it (Get included). Prints "ready"
once it owns the name and "call <member>" for each call it takes.

A call to org.vigilo.Test.Flood(mode, count, seconds) is the one it answers:
then it sends `count` signals, or as many as `seconds` allow, and prints
"flooded <sent>". mode "changed": Inhibited true in the changed values each
time; mode "invalidated": Inhibited in the invalidated names each time.
"""

import time

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
PROPERTIES = "org.freedesktop.DBus.Properties"


def flood(connection, mode, count, seconds):
    end = time.monotonic() + seconds
    sent = 0
    while sent < count and time.monotonic() < end:
        signal = dbus.lowlevel.SignalMessage(PATH, PROPERTIES, "PropertiesChanged")
        if mode == "changed":
            signal.append(NOTIFICATIONS, {"Inhibited": dbus.Boolean(True)}, [],
                          signature="sa{sv}as")
        else:
            signal.append(NOTIFICATIONS, dbus.Dictionary({}, signature="sv"), ["Inhibited"],
                          signature="sa{sv}as")
        connection.send_message(signal)
        sent += 1
        if sent % 500 == 0:
            connection.flush()
    connection.flush()
    print("flooded", sent, flush=True)
    return False


def take(connection, message):
    if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    print("call", message.get_member(), flush=True)
    if message.get_interface() == "org.vigilo.Test" and message.get_member() == "Flood":
        mode, count, seconds = message.get_args_list()
        connection.send_message(dbus.lowlevel.MethodReturnMessage(message))
        GLib.idle_add(flood, connection, str(mode), int(count), float(seconds))
    # Anything else is taken and never answered.
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
bus.add_message_filter(take)
if bus.request_name(NOTIFICATIONS, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
        dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    raise SystemExit("notification-flood: the name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
