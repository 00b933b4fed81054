#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vigilo need.
# Idempotent: does nothing (and asks no mirror) when everything is there.
#   tools/install-deps.sh         building, running and testing (./test)
#   tools/install-deps.sh run     building and running (./run)
#   tools/install-deps.sh bench   all of that and what the checker benchmark
#                                 (bench/checker/bench-checker.sh) needs beside it
# nginx, php-fpm and mariadb-server are started privately by the tests and the
# benchmark, never as the system's services (which Debian starts on install
# where an init system runs; stop or disable them if you have no use for them).
set -euo pipefail

build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qtkeychain-qt6-dev
    libcurl4-openssl-dev libxcb1-dev libcpp-httplib-dev libglib2.0-dev libcanberra-dev ccache lld)
run_packages=(libsecret-1-0 gnome-keyring dbus xdg-utils qt6-translations-l10n libcanberra-pulse
    sound-theme-freedesktop)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth x11-utils x11-xserver-utils xdotool
    imagemagick trayer clang libclang-rt-14-dev procps php-cli php-sqlite3 php-mbstring
    strace desktop-file-utils libglib2.0-bin dpkg-dev appstream lintian qt6-wayland clang-format-14
    passwd nginx php-fpm at-spi2-core python3-dbus python3-gi gsettings-desktop-schemas
    pulseaudio pulseaudio-utils dunst faketime)
bench_packages=(mariadb-server php-mysql wrk)

case "${1:-all}" in
    run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
    bench) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}"
        "${bench_packages[@]}") ;;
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
