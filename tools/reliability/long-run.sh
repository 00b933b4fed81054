#!/usr/bin/env bash
# The long forms of the reliability suite; ./test runs the short ones.
#   tools/reliability/long-run.sh [fuzz] [kills] [hostile]     (all three by default)
#   fuzz     every fuzz target, 10,000,000 executions (1,000,000 for the two that
#            go through real files); FUZZ_RUNS and FUZZ_FILE_RUNS change them
#   kills    1,000 kills in the middle of saves, for posts.dat and for setup.dat
#   hostile  the hostile checker matrix with the program's own request time limit
# Builds in build-rel (or $RELIABILITY_BUILD) and build-fuzz beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(fuzz kills hostile)
build=${RELIABILITY_BUILD:-$root/build-rel}

needs_build=0
for part in "${parts[@]}"; do
    case "$part" in
        fuzz) ;;
        kills | hostile) needs_build=1 ;;
        *) echo "unknown part: $part (fuzz, kills, hostile)" >&2; exit 2 ;;
    esac
done
if [[ $needs_build -eq 1 ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIGILO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target crash_during_save_test hostile_checker_test
fi

status=0
for part in "${parts[@]}"; do
    echo "=== $part"
    case "$part" in
        fuzz)
            fuzz/run.sh long "$root/build-fuzz" || status=1 ;;
        kills)
            VIGILO_RELIABILITY_KILLS=${VIGILO_RELIABILITY_KILLS:-1000} \
                "$build/crash_during_save_test" | grep -E 'kills|OK|FAILED' || status=1 ;;
        hostile)
            VIGILO_HOSTILE_TIMEOUT_MS=program QT_QPA_PLATFORM=offscreen \
                "$build/hostile_checker_test" | grep -E 'hostile checker|peak|OK|FAILED' || status=1 ;;
    esac
done
exit "$status"
