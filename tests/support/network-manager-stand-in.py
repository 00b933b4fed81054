#!/usr/bin/env python3
"""Stands in for NetworkManager on a test's own bus given as the session bus.

Owns org.freedesktop.NetworkManager and exports /org/freedesktop/NetworkManager
with the properties Qt's networkmanager backend reads (State, Connectivity,
PrimaryConnectionType, Metered) through org.freedesktop.DBus.Properties. The
test changes State with org.vigilo.Test.SetState(u), which says so with
PropertiesChanged. The first argument is the State to start with.
Prints "ready" once it owns the name.
"""

import sys

import dbus
import dbus.service

from stand_in_service import serve

NM = "org.freedesktop.NetworkManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
CONNECTED_GLOBAL = 70
CONNECTIVITY = {20: 1, 50: 2, 60: 3, 70: 4}  # State -> NMConnectivityState


class NetworkManager(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, "/org/freedesktop/NetworkManager")
        self.state = state

    def all(self):
        return {
            "State": dbus.UInt32(self.state),
            "Connectivity": dbus.UInt32(CONNECTIVITY.get(self.state, 0)),
            "PrimaryConnectionType": dbus.String("802-3-ethernet"),
            "Metered": dbus.UInt32(4),
            "PrimaryConnection": dbus.ObjectPath("/"),
        }

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.all() if interface == NM else {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.all()[name]

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(NM, signature="u")
    def StateChanged(self, state):
        pass

    @dbus.service.method("org.vigilo.Test", in_signature="u")
    def SetState(self, state):
        self.state = int(state)
        values = self.all()
        self.PropertiesChanged(NM, {"State": values["State"],
                                    "Connectivity": values["Connectivity"]}, [])
        self.StateChanged(dbus.UInt32(self.state))


def main():
    state = int(sys.argv[1]) if len(sys.argv) > 1 else CONNECTED_GLOBAL
    serve(NM, lambda bus: NetworkManager(bus, state))


if __name__ == "__main__":
    sys.exit(main())
