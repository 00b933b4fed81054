#!/usr/bin/env bash
# The long forms of the reliability suite; ./test runs the short ones.
#   tools/reliability/long-run.sh [fuzz] [kills] [hostile] [concurrent]   (all by default)
#   fuzz     every fuzz target, 10,000,000 executions (1,000,000 for the two that
#            go through real files and for the autostart entry); FUZZ_RUNS,
#            FUZZ_FILE_RUNS and FUZZ_ENTRY_RUNS change them
#   kills    1,000 kills in the middle of saves, for posts.dat and for setup.dat
#   hostile  the hostile checker matrix with the program's own request time limit
#   concurrent  10,000 commands on the whole program while the listener polls,
#            once under ThreadSanitizer and once under AddressSanitizer + UBSan;
#            VIGILO_CONCURRENT_OPERATIONS and VIGILO_CONCURRENT_SEED change the run
# Builds in build-rel (or $RELIABILITY_BUILD) and build-fuzz beside it; the
# concurrent part in build-rel-tsan and build-rel-asan ($RELIABILITY_TSAN_BUILD,
# $RELIABILITY_ASAN_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(fuzz kills hostile concurrent)
build=${RELIABILITY_BUILD:-$root/build-rel}

needs_build=0
for part in "${parts[@]}"; do
    case "$part" in
        fuzz) ;;
        kills | hostile) needs_build=1 ;;
        concurrent) ;;
        *) echo "unknown part: $part (fuzz, kills, hostile, concurrent)" >&2; exit 2 ;;
    esac
done
if [[ $needs_build -eq 1 ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIGILO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target crash_during_save_test hostile_checker_test
fi

# The concurrent edits test in one sanitizer build, with the options ctest gives it.
concurrent_run() {
    local sanitizer=$1 dir=$2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIGILO_BUILD_BENCH=OFF \
        -DVIGILO_BUILD_TESTS=ON -DVIGILO_SANITIZE="$sanitizer" >/dev/null || return 1
    cmake --build "$dir" -j "$(nproc)" --target concurrent_edits_test || return 1
    echo "--- $sanitizer"
    QT_QPA_PLATFORM=offscreen \
        VIGILO_CONCURRENT_OPERATIONS=${VIGILO_CONCURRENT_OPERATIONS:-10000} \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan.supp" \
        LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp" \
        UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
        "$dir/concurrent_edits_test" 2> >(grep -v 'This plugin does not support' >&2) |
        grep -E 'concurrent edits|OK \]|FAILED|Failure'
}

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
        concurrent)
            concurrent_run thread "${RELIABILITY_TSAN_BUILD:-$root/build-rel-tsan}" || status=1
            concurrent_run address "${RELIABILITY_ASAN_BUILD:-$root/build-rel-asan}" || status=1 ;;
    esac
done
exit "$status"
