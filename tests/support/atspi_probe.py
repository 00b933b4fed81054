#!/usr/bin/python3
"""A small assistive-technology client for tests: it reads the AT-SPI tree of
an application and waits for its events, as a screen reader would.

  atspi_probe.py enable
      Starts the accessibility bus of the session bus in
      DBUS_SESSION_BUS_ADDRESS and switches accessibility on; prints the
      accessibility bus's address.
  atspi_probe.py tree APPLICATION
      Prints the accessible tree of the application of that name as JSON
      lines, one object a line: depth, role, name, description, states,
      extents.
      Prints nothing while no such application is registered.
  atspi_probe.py watch ROLE SECONDS
      Listens for object:state-changed:showing; prints "ready" once the
      registry knows of the listener, then one JSON line for each object of
      that role that starts showing, until SECONDS have passed.
"""

import json
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
REGISTRY = "org.a11y.atspi.Registry"
ROOT = "/org/a11y/atspi/accessible/root"
TIMEOUT = 10  # seconds for one call
# The AT-SPI states a test looks at, by their numbers in the state set.
STATES = {8: "enabled", 11: "focusable", 12: "focused", 25: "showing", 30: "visible"}


def session_bus():
    return dbus.SessionBus()


def accessibility_address(bus):
    launcher = bus.get_object("org.a11y.Bus", "/org/a11y/bus")
    return str(launcher.GetAddress(dbus_interface="org.a11y.Bus", timeout=TIMEOUT))


def accessibility_bus():
    address = accessibility_address(session_bus())
    return dbus.bus.BusConnection(address)


def describe(bus, name, path, depth):
    obj = bus.get_object(name, path, introspect=False)
    properties = dbus.Interface(obj, "org.freedesktop.DBus.Properties")
    node = {
        "depth": depth,
        "role": str(obj.GetRoleName(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)),
        "name": str(properties.Get(ACCESSIBLE, "Name", timeout=TIMEOUT)),
        "description": str(properties.Get(ACCESSIBLE, "Description", timeout=TIMEOUT)),
    }
    words = obj.GetState(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)
    node["states"] = [state for number, state in sorted(STATES.items())
                      if int(words[number // 32]) & (1 << (number % 32))]
    try:
        # Screen coordinates (coordinate type 0).
        x, y, w, h = obj.GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component",
                                    timeout=TIMEOUT)
        node["extents"] = [int(x), int(y), int(w), int(h)]
    except dbus.DBusException:
        pass
    return obj, node


def walk(bus, name, path, depth, out, limit):
    if len(out) >= limit:
        return
    obj, node = describe(bus, name, path, depth)
    out.append(node)
    for child_name, child_path in obj.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT):
        walk(bus, str(child_name), str(child_path), depth + 1, out, limit)


def command_enable():
    bus = session_bus()
    address = accessibility_address(bus)
    launcher = bus.get_object("org.a11y.Bus", "/org/a11y/bus")
    launcher.Set("org.a11y.Status", "IsEnabled", dbus.Boolean(True),
                 dbus_interface="org.freedesktop.DBus.Properties", timeout=TIMEOUT)
    print(address, flush=True)


def command_tree(application):
    bus = accessibility_bus()
    registry = bus.get_object(REGISTRY, ROOT, introspect=False)
    for name, path in registry.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT):
        try:
            _, app = describe(bus, str(name), str(path), 0)
        except dbus.DBusException:
            continue  # an application that went away meanwhile
        if app["name"] != application:
            continue
        nodes = []
        walk(bus, str(name), str(path), 0, nodes, 5000)
        for node in nodes:
            print(json.dumps(node, ensure_ascii=False), flush=True)
        return


def command_watch(role, seconds):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = accessibility_bus()
    loop = GLib.MainLoop()

    def state_changed(detail, value, _detail2, _data, *_rest, sender=None, path=None):
        if detail != "showing" or value != 1:
            return
        try:
            _, node = describe(bus, sender, path, 0)
        except dbus.DBusException:
            return
        if node["role"] == role:
            print(json.dumps(node, ensure_ascii=False), flush=True)

    bus.add_signal_receiver(state_changed, signal_name="StateChanged",
                            dbus_interface="org.a11y.atspi.Event.Object",
                            sender_keyword="sender", path_keyword="path")
    registry = bus.get_object(REGISTRY, "/org/a11y/atspi/registry", introspect=False)
    # Applications send only the events some listener has asked the registry for.
    registry.RegisterEvent("object:state-changed:showing", dbus.Array([], signature="s"), "",
                           dbus_interface=REGISTRY, timeout=TIMEOUT)
    print("ready", flush=True)
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def main(argv):
    if len(argv) == 2 and argv[1] == "enable":
        command_enable()
    elif len(argv) == 3 and argv[1] == "tree":
        command_tree(argv[2])
    elif len(argv) == 4 and argv[1] == "watch":
        command_watch(argv[2], float(argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
