#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vigilo need.
# Idempotent: does nothing (and asks no mirror) when everything is there.
set -euo pipefail

build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qtkeychain-qt6-dev
    libcurl4-openssl-dev libxcb1-dev libcpp-httplib-dev)
run_packages=(libsecret-1-0 gnome-keyring dbus xdg-utils qt6-translations-l10n)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth x11-utils xdotool
    imagemagick trayer clang libclang-rt-14-dev procps php-cli php-sqlite3 php-mbstring
    desktop-file-utils dpkg-dev appstream lintian qt6-wayland clang-format-14
    at-spi2-core python3-dbus python3-gi)

case "${1:-all}" in
    run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
    *) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
