#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs them.
#   fuzz/run.sh short [build-dir]   replay every corpus, then fuzz each target a few seconds
#   fuzz/run.sh long [build-dir]    FUZZ_RUNS executions per target (default 10,000,000);
#                                   FUZZ_FILE_RUNS (default 1,000,000) for the two targets
#                                   that write, rename and read real files for every input;
#                                   FUZZ_ENTRY_RUNS (default 1,000,000) for the autostart entry,
#                                   whose every input goes through Qt's text classes (600 a
#                                   second on average under the sanitizers)
# The build directory defaults to build-fuzz beside this folder. New inputs are
# kept in <build-dir>/corpus/<target>, findings in <build-dir>/findings.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-short}
build=${2:-$root/build-fuzz}
case "$mode" in
    short) seconds=${FUZZ_SECONDS:-4} ;;
    long)
        runs=${FUZZ_RUNS:-10000000}
        file_runs=${FUZZ_FILE_RUNS:-1000000}
        entry_runs=${FUZZ_ENTRY_RUNS:-1000000}
        ;;
    *) echo "usage: fuzz/run.sh short|long [build-dir]" >&2; exit 2 ;;
esac
targets=(fuzz_posts_file fuzz_post_record fuzz_setup_file fuzz_count_rule fuzz_title_rule
    fuzz_post_id fuzz_preferences_file fuzz_autostart_entry fuzz_topic_list)

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-2}" >/dev/null

# The file targets write and rename files for every input: keep that in memory.
scratch=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )/vigilo-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

mkdir -p "$build/findings" "$build/logs"
failed=0
for target in "${targets[@]}"; do
    work="$build/corpus/$target"
    seeds="$root/fuzz/corpus/$target"
    log="$build/logs/$target.$mode.log"
    mkdir -p "$work"
    common=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/findings/$target-")
    status=0
    if [[ $mode == short ]]; then
        # Every kept input first (the seeds and what earlier runs found), then new ones.
        { "$build/$target" "${common[@]}" -runs=0 "$work" "$seeds" &&
          "$build/$target" "${common[@]}" -max_total_time="$seconds" "$work" "$seeds"; } \
            >"$log" 2>&1 || status=$?
    else
        n=$runs
        [[ $target == fuzz_posts_file || $target == fuzz_setup_file ]] && n=$file_runs
        [[ $target == fuzz_autostart_entry ]] && n=$entry_runs
        "$build/$target" "${common[@]}" -runs="$n" "$work" "$seeds" >"$log" 2>&1 || status=$?
    fi
    executed=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
    if [[ $status -eq 0 ]]; then
        printf '%-21s ok      %12d executions\n' "$target" "$executed"
    else
        failed=1
        printf '%-21s FAILED  %12d executions (see %s)\n' "$target" "$executed" "$log"
        grep -E 'ERROR|property broken|SUMMARY|runtime error' "$log" | head -5 | sed 's/^/    /'
    fi
done
exit "$failed"
