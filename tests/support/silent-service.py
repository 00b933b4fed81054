#!/usr/bin/env python3
"""Owns a name on a test's session bus and takes every call made to it
without ever answering, as a keyring waiting for an unlock prompt nobody sees
does. Prints "ready" once it owns the name, then "call <member>" for each
call it takes.

Usage: silent-service.py NAME
"""

import sys

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def take(connection, message):
    if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    print("call", message.get_member(), flush=True)
    # Taken, and never answered: the caller waits for its own limit.
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
bus.add_message_filter(take)
if bus.request_name(sys.argv[1], dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
        dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit("silent-service: the name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
