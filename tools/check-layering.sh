#!/usr/bin/env bash
# Fails when a source file includes a project header the wrong way: every
# project include names its folder from the root ("watch/PostsFile.h"), and a
# folder includes only its own headers and those of the folders below it.
#   platform  <  watch  <  checking, notices  <  app
# checking and notices never include each other; tools, tests, bench and fuzz
# may include anything. Of the product folders, only platform/desktop/ talks
# to the desktop's own services: no other one includes an xcb, Qt D-Bus or
# GLib/GIO header, nor the room's own header that brings xcb
# (platform/desktop/X11Display.h); the room's other headers bring none of
# them either, so what it offers names none of their types.
#   tools/check-layering.sh [root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

allowed() {
    case "$1" in
        platform) echo "platform" ;;
        watch) echo "platform watch" ;;
        checking) echo "platform watch checking" ;;
        notices) echo "platform watch notices" ;;
        app) echo "platform watch checking notices app" ;;
        *) echo "*" ;;
    esac
}

failures=0
while IFS= read -r file; do
    from=${file%%/*}
    may=$(allowed "$from")
    while IFS=: read -r line header; do
        # What moc generates for a source file is included by its bare name.
        [[ $header == *.moc ]] && continue
        if [[ ! -f $header ]]; then
            echo "$file:$line: \"$header\" is not a path from the root" >&2
            failures=$((failures + 1))
            continue
        fi
        to=${header%%/*}
        if [[ $may != "*" && " $may " != *" $to "* ]]; then
            echo "$file:$line: $from/ must not include $header" >&2
            failures=$((failures + 1))
        fi
    done < <(awk 'match($0, /^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"/) {
                      h = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", h); sub(/"$/, "", h)
                      print FNR ":" h }' "$file")
done < <(git ls-files '*.cpp' '*.h')

# The desktop's libraries: xcb, Qt D-Bus, GIO and GLib (with GObject).
desktop_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(xcb/|QDBus|QtDBus[/>]|gio/|glib|gobject/)'
product='^(app|notices|checking|watch|platform)/'

while IFS=: read -r file line _; do
    echo "$file:$line: only platform/desktop/ includes xcb, Qt D-Bus or GLib/GIO headers" >&2
    failures=$((failures + 1))
done < <(git ls-files -z -- '*.cpp' '*.h' | grep -z -E "$product" |
             grep -z -v '^platform/desktop/' |
             xargs -0 -r grep -n -H -E \
                 -e "$desktop_include" \
                 -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/desktop/X11Display\.h"' ||
             true)

# Within the room only X11Display.h, which other rooms never see, may bring one.
while IFS=: read -r file line _; do
    echo "$file:$line: a header of platform/desktop/ brings an xcb, Qt D-Bus or GLib/GIO type" >&2
    failures=$((failures + 1))
done < <(git ls-files -z -- 'platform/desktop/*.h' | grep -z -v '^platform/desktop/X11Display\.h$' |
             xargs -0 -r grep -n -H -E -e "$desktop_include" || true)

if ((failures > 0)); then
    echo "layering: $failures wrong include(s)" >&2
    exit 1
fi
echo "layering: every include names its folder and points downwards; xcb, Qt D-Bus and GLib/GIO stay in platform/desktop/"
