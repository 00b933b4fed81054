#!/usr/bin/env python3
"""Stands in for a desktop on a test's own session bus.

org.freedesktop.Notifications with its Inhibited property, as a notification
server that follows the desktop's Do Not Disturb has it, and org.xfce.Xfconf
with properties of channels, as xfconfd keeps them. The test flips Inhibited
through org.vigilo.Test.SetInhibited and xfconf's properties through its own
SetProperty and ResetProperty; each change is signalled as the real services
signal it. Prints "ready" once it owns both names. With --inhibited, Inhibited
is true from the start.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
PROPERTIES = "org.freedesktop.DBus.Properties"
XFCONF = "org.xfce.Xfconf"


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.inhibited = "--inhibited" in sys.argv[1:]

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == NOTIFICATIONS and name == "Inhibited":
            return dbus.Boolean(self.inhibited)
        raise dbus.exceptions.DBusException(
            "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary({"Inhibited": dbus.Boolean(self.inhibited)}, signature="sv")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "vigilo tests", "1", "1.2")

    @dbus.service.method("org.vigilo.Test", in_signature="b")
    def SetInhibited(self, inhibited):
        self.inhibited = bool(inhibited)
        self.PropertiesChanged(
            NOTIFICATIONS,
            dbus.Dictionary({"Inhibited": dbus.Boolean(self.inhibited)}, signature="sv"),
            dbus.Array([], signature="s"))


class Xfconf(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/xfce/Xfconf")
        self.values = {}

    @dbus.service.method(XFCONF, in_signature="ss", out_signature="v")
    def GetProperty(self, channel, name):
        if (channel, name) not in self.values:
            raise dbus.exceptions.DBusException(
                'Property "%s" does not exist on channel "%s"' % (name, channel),
                name="org.xfce.Xfconf.Error.PropertyNotFound")
        return self.values[(channel, name)]

    @dbus.service.method(XFCONF, in_signature="ssv")
    def SetProperty(self, channel, name, value):
        self.values[(channel, name)] = value
        self.PropertyChanged(channel, name, value)

    @dbus.service.method(XFCONF, in_signature="ssb")
    def ResetProperty(self, channel, name, recursive):
        self.values.pop((channel, name), None)
        self.PropertyRemoved(channel, name)

    @dbus.service.signal(XFCONF, signature="ssv")
    def PropertyChanged(self, channel, name, value):
        pass

    @dbus.service.signal(XFCONF, signature="ss")
    def PropertyRemoved(self, channel, name):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
served = [Notifications(bus), Xfconf(bus)]
names = [dbus.service.BusName(name, bus, do_not_queue=True) for name in (NOTIFICATIONS, XFCONF)]
print("ready", flush=True)
GLib.MainLoop().run()
