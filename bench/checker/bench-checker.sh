#!/usr/bin/env bash
# What the reference checker serves behind nginx and php-fpm (the sample site
# and pool of tools/checker) on this machine, with 100,000 topics in SQLite
# and in MariaDB, with and without the micro-cache, under wrk's keep-alive
# load at 1, 10, 50 and 200 connections: requests a second and the 99th
# percentile latency, as a Markdown table, then how many Vigilo users (50
# topics each, every 300 s) that serves.
#
#   bench/checker/bench-checker.sh [--seconds S] [--topics N] [--cache-seconds S]
#                                  [--databases "sqlite mariadb"] [--connections "1 10 50 200"]
#
# Prerequisites, once: tools/install-deps.sh bench (nginx, php-fpm,
# php-sqlite3, php-mysql, mariadb-server, wrk). Every server runs as the
# current user on 127.0.0.1 from a temporary folder and is stopped at the end
# (checker-stack.sh); it takes about two and a half minutes. Not part of
# ./test: the test php_checker_smoke_test runs the same servers for a few
# hundred requests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
seconds=5
topics=100000
cache_seconds=2
databases="sqlite mariadb"
connections="1 10 50 200"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --seconds) seconds=$2 ;;
        --topics) topics=$2 ;;
        --cache-seconds) cache_seconds=$2 ;;
        --databases) databases=$2 ;;
        --connections) connections=$2 ;;
        *)
            echo "usage: $0 [--seconds S] [--topics N] [--cache-seconds S] [--databases LIST] [--connections LIST]" >&2
            exit 2
            ;;
    esac
    shift 2
done
command -v wrk >/dev/null || {
    echo "bench-checker: wrk is not installed (tools/install-deps.sh bench)" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-checker-bench.XXXXXX")
stack_dir=""
cleanup() {
    [[ -z "$stack_dir" ]] || "$here/checker-stack.sh" stop "$stack_dir" || true
    rm -rf "$work"
}
trap cleanup EXIT

# A wrk latency such as 850.00us, 12.3ms or 1.02s, in milliseconds.
milliseconds() {
    awk -v v="$1" 'BEGIN {
        n = v + 0
        if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000
        printf "%.2f", n }'
}

# Answers from the micro-cache among the log lines after byte OFFSET.
cache_hits() {
    local log=$1 offset=$2
    tail -c +"$((offset + 1))" "$log" |
        awk '{ n++ } /HIT|UPDATING|STALE/ { h++ } END { if (n) printf "%d %%", 100 * h / n; else printf "-" }'
}

declare -A best_rps
echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg); $seconds s a step, $topics topics"
echo
echo "| database | micro-cache | connections | requests/s | p99 latency (ms) | answered from the cache | errors |"
echo "|---|---|---:|---:|---:|---:|---|"
for db in $databases; do
    stack_dir=$work/$db
    "$here/checker-stack.sh" start "$stack_dir" --db "$db" --topics "$topics" --cache off >/dev/null
    for cache in off "$cache_seconds"; do
        line=$("$here/checker-stack.sh" cache "$stack_dir" "$cache")
        origin=${line#checker: }
        origin=${origin%/forums/post_test.php}
        label=$([[ $cache == off ]] && echo off || echo "${cache} s")
        # Opcache, the persistent connections and the database's pages warm up first.
        wrk -t1 -c10 -d2s -s "$here/topics.lua" "$origin/" -- "$topics" >/dev/null
        best=0
        for c in $connections; do
            log=$stack_dir/log/cache-status.log
            sleep 1.5  # nginx writes its buffered log lines every second
            offset=$(stat -c %s "$log")
            out=$(wrk -t1 -c"$c" -d"${seconds}s" --timeout 10s --latency \
                -s "$here/topics.lua" "$origin/" -- "$topics")
            rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$out")
            p99=$(milliseconds "$(awk '$1 == "99%" { print $2 }' <<<"$out")")
            errors=$(grep -E "Non-2xx|Socket errors" <<<"$out" | sed 's/^ *//' | paste -sd ';' || true)
            sleep 1.5
            hits=$([[ $cache == off ]] && echo "-" || cache_hits "$log" "$offset")
            echo "| $db | $label | $c | $rps | $p99 | $hits | ${errors:-none} |"
            # Served: the most requests a second with a p99 under 100 ms.
            if awk -v p="$p99" 'BEGIN { exit !(p < 100) }' && ((rps > best)); then best=$rps; fi
        done
        best_rps["$db, micro-cache $label"]=$best
    done
    "$here/checker-stack.sh" stop "$stack_dir"
    stack_dir=""
done

echo
echo "Vigilo users one such server serves (each watching 50 topics, asking every 300 s:"
echo "one user is 50 / 300 = 0.167 requests a second), from the most requests a second"
echo "measured with a p99 under 100 ms:"
for key in "${!best_rps[@]}"; do
    echo "- $key: ${best_rps[$key]} requests/s, about $((best_rps[$key] * 300 / 50)) users"
done | sort
