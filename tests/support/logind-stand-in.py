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

from stand_in_service import serve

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
    serve(LOGIN1, Manager)


if __name__ == "__main__":
    sys.exit(main())
