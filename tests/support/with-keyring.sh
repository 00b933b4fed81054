#!/bin/sh
# Runs a command against a private, unlocked keyring: its own session bus,
# HOME and XDG_RUNTIME_DIR, no display (so that no unlock prompt can appear).
#   with-keyring.sh command [args...]
set -eu

home=$(mktemp -d)
runtime=$(mktemp -d)
chmod 700 "$home" "$runtime"
cleanup() { rm -rf "$home" "$runtime"; }
trap cleanup EXIT

export HOME="$home" XDG_RUNTIME_DIR="$runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The keyring daemon lives on the private bus and ends with it.
status=0
dbus-run-session -- sh -c '
    printf "%s" "vigilo-test-keyring" |
        gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' with-keyring "$@" || status=$?
exit "$status"
