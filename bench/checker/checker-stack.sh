#!/usr/bin/env bash
# The reference checker (tools/checker/post_test.php) behind nginx and php-fpm
# on 127.0.0.1, with a topics table in SQLite or MariaDB. Every server runs as
# the current user, with its configuration, data, sockets, pid and log files
# in one private folder; nothing of the system's own services is used or
# touched. nginx and php-fpm run the sample site and pool of tools/checker as
# they ship, with only their names and paths pointed at that folder.
#
#   checker-stack.sh start DIR [--db sqlite|mariadb] [--topics N] [--cache off|SECONDS]
#       makes the table (topics 1 to N, see make-topics.php), starts the
#       servers and prints "checker: http://127.0.0.1:PORT/forums/post_test.php"
#   checker-stack.sh cache DIR off|SECONDS
#       starts nginx anew, with the micro-cache off or keeping answers SECONDS,
#       its store empty
#   checker-stack.sh stop DIR
#       stops every server started in DIR (harmless when none runs)
#
# It needs nginx, php-fpm, php-cli and php-sqlite3, and for MariaDB
# mariadb-server and php-mysql (tools/install-deps.sh, tools/install-deps.sh
# bench). When one is missing it says which and ends with status 77.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../../tools/checker" && pwd)

die() {
    echo "checker-stack: $*" >&2
    exit 1
}

# The first of the given programs found in PATH or in /usr/sbin; status 77 when none.
need() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then
            command -v "$name"
            return
        fi
        if [[ -x /usr/sbin/$name ]]; then
            echo "/usr/sbin/$name"
            return
        fi
    done
    echo "checker-stack: $1 is not installed (tools/install-deps.sh)" >&2
    exit 77
}

# Replaces every FROM in FILE by TO; fails when FROM is not there, so that a
# changed sample cannot be run half pointed at the system's own paths.
replace() {
    local file=$1 from=$2 to=$3 text
    text=$(<"$file")
    [[ "$text" == *"$from"* ]] || die "$(basename "$file"): '$from' not found"
    printf '%s\n' "${text//"$from"/"$to"}" >"$file"
}

# Whether process PID still runs. A daemon that ended stays a zombie until
# init reaps it, which some containers' init does only now and then.
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ "${state:0:1}" != Z ]]
}

# Stops the process whose pid FILE holds, if it runs: SIGNAL, then up to 30 s,
# then SIGKILL.
stop_pid_file() {
    local file=$1 signal=$2 pid i
    [[ -s "$file" ]] || return 0
    pid=$(<"$file")
    if running "$pid"; then
        kill "-$signal" "$pid" 2>/dev/null || true
        for ((i = 0; i < 1500; ++i)); do
            running "$pid" || break
            sleep 0.02
        done
        if running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$file"
}

root_user() { [[ $(id -u) -eq 0 ]]; }

start_mariadb() {
    local dir=$1 topics=$2 sock=$1/run/mysql.sock i
    local install_db mariadbd client
    install_db=$(need mariadb-install-db)
    mariadbd=$(need mariadbd)
    client=$(need mariadb)
    local as_user=()
    root_user && as_user=(--user=root)
    "$install_db" --no-defaults --datadir="$dir/db/mysql" "${as_user[@]}" \
        --auth-root-authentication-method=normal --skip-test-db \
        >"$dir/log/mariadb-install-db.log" 2>&1 ||
        die "mariadb-install-db failed; see $dir/log/mariadb-install-db.log"
    # No TCP at all: PHP reaches it through the socket in the private folder.
    "$mariadbd" --no-defaults --datadir="$dir/db/mysql" "${as_user[@]}" \
        --socket="$sock" --pid-file="$dir/run/mariadbd.pid" --skip-networking \
        --log-error="$dir/log/mariadbd.log" --skip-log-bin --max-connections=500 \
        --innodb-buffer-pool-size=256M </dev/null >/dev/null 2>&1 &
    for ((i = 0; i < 300; ++i)); do
        "$client" --no-defaults --socket="$sock" -u root -e 'SELECT 1' >/dev/null 2>&1 && break
        sleep 0.1
    done
    "$client" --no-defaults --socket="$sock" -u root -e "
        CREATE DATABASE forum CHARACTER SET utf8mb4;
        CREATE USER 'vigilo_reader'@'localhost' IDENTIFIED BY 'bench-only';
        GRANT SELECT ON forum.* TO 'vigilo_reader'@'localhost';" ||
        die "MariaDB did not start; see $dir/log/mariadbd.log"
    "$php" "$here/make-topics.php" "mysql:unix_socket=$sock;dbname=forum;charset=utf8mb4" \
        root '' "$topics" >/dev/null
    dsn="mysql:unix_socket=$sock;dbname=forum;charset=utf8mb4"
    db_user=vigilo_reader
    db_password=bench-only
}

start_sqlite() {
    local dir=$1 topics=$2
    "$php" "$here/make-topics.php" "sqlite:$dir/db/forum.db" '' '' "$topics" >/dev/null
    dsn="sqlite:$dir/db/forum.db"
    db_user=''
    db_password=''
}

# The checker and its settings: the sample settings with the private database.
place_checker() {
    local dir=$1
    cp "$samples/post_test.php" "$dir/www/forums/post_test.php"
    cat >"$dir/www/forums/post_test.config.php" <<EOF
<?php
return array_replace(require '$samples/post_test.config.php', [
    'dsn' => '$dsn',
    'username' => '$db_user',
    'password' => '$db_password',
]);
EOF
}

start_php_fpm() {
    local dir=$1 fpm
    fpm=$(need php-fpm8.2 php-fpm)
    cp "$samples/php-fpm-checker.conf" "$dir/conf/pool.conf"
    replace "$dir/conf/pool.conf" "listen = /run/php/vigilo-checker.sock" \
        "listen = $dir/run/php-fpm.sock"
    # The workers run as the current user; as root php-fpm must be told so.
    local key
    for key in listen.owner listen.group user group; do
        replace "$dir/conf/pool.conf" "$key = www-data" "; $key: the current user"
    done
    local as_root=()
    if root_user; then
        printf 'user = root\ngroup = root\n' >>"$dir/conf/pool.conf"
        as_root=(--allow-to-run-as-root)
    fi
    cat >"$dir/conf/php-fpm.conf" <<EOF
[global]
pid = $dir/run/php-fpm.pid
error_log = $dir/log/php-fpm.log
daemonize = yes
include = $dir/conf/pool.conf
EOF
    "$fpm" -y "$dir/conf/php-fpm.conf" "${as_root[@]}" </dev/null >>"$dir/log/php-fpm.log" 2>&1 ||
        die "php-fpm did not start; see $dir/log/php-fpm.log"
}

# The site for PORT with the micro-cache CACHE ("off" or seconds).
write_site() {
    local dir=$1 port=$2 cache=$3 site=$1/conf/site.conf
    cp "$samples/nginx-checker.conf" "$site"
    replace "$site" "listen 80;" "listen 127.0.0.1:$port;"
    replace "$site" "root /var/www/forum;" "root $dir/www;"
    replace "$site" "unix:/run/php/vigilo-checker.sock" "unix:$dir/run/php-fpm.sock"
    replace "$site" "/run/nginx-vigilo-checker" "$(<"$dir/run/cache-dir")"
    if [[ "$cache" == off ]]; then
        replace "$site" "fastcgi_cache vigilo_checker;" "fastcgi_cache off;"
    else
        replace "$site" "fastcgi_cache_valid 200 2s;" "fastcgi_cache_valid 200 ${cache}s;"
    fi
}

start_nginx() {
    local dir=$1 cache=$2 nginx port attempt
    nginx=$(need nginx)
    cp /etc/nginx/fastcgi_params "$dir/conf/fastcgi_params"
    local user_line=""
    root_user && user_line="user root root;"
    # The cache status of every answer, for the benchmark's hit ratio.
    cat >"$dir/conf/nginx.conf" <<EOF
$user_line
worker_processes auto;
pid $dir/run/nginx.pid;
error_log $dir/log/nginx-error.log warn;
events {
    worker_connections 4096;
}
http {
    log_format cache_status '\$upstream_cache_status';
    access_log $dir/log/cache-status.log cache_status buffer=256k flush=1s;
    keepalive_requests 100000;
    client_body_temp_path $dir/run/body;
    fastcgi_temp_path $dir/run/fastcgi;
    proxy_temp_path $dir/run/proxy;
    scgi_temp_path $dir/run/scgi;
    uwsgi_temp_path $dir/run/uwsgi;
    include site.conf;
}
EOF
    # The micro-cache's answers in memory, as the sample keeps them in /run,
    # each start with an empty store.
    drop_cache "$dir"
    local shm=/dev/shm
    [[ -d $shm && -w $shm ]] || shm=$dir
    mktemp -d "$shm/vigilo-checker-cache.XXXXXX" >"$dir/run/cache-dir"
    port=$(cat "$dir/run/port" 2>/dev/null || true)
    for ((attempt = 0; attempt < 20; ++attempt)); do
        [[ -n "$port" ]] || port=$((20000 + RANDOM % 40000))
        write_site "$dir" "$port" "$cache"
        if "$nginx" -p "$dir/conf" -c "$dir/conf/nginx.conf" -e "$dir/log/nginx-error.log" \
            </dev/null >>"$dir/log/nginx-error.log" 2>&1; then
            echo "$port" >"$dir/run/port"
            echo "checker: http://127.0.0.1:$port/forums/post_test.php"
            return
        fi
        port=""  # taken: try another
    done
    die "nginx did not start; see $dir/log/nginx-error.log"
}

drop_cache() {
    local dir=$1
    if [[ -s "$dir/run/cache-dir" ]]; then
        rm -rf "$(<"$dir/run/cache-dir")"
        rm -f "$dir/run/cache-dir"
    fi
}

stop_all() {
    local dir=$1
    stop_pid_file "$dir/run/nginx.pid" QUIT
    drop_cache "$dir"
    stop_pid_file "$dir/run/php-fpm.pid" QUIT
    stop_pid_file "$dir/run/mariadbd.pid" TERM
}

command=${1:-}
dir=${2:-}
[[ -n "$command" && -n "$dir" ]] || die "usage: checker-stack.sh start|cache|stop DIR [...]"
shift 2

case "$command" in
    start)
        db=sqlite topics=100000 cache=off
        while [[ $# -gt 0 ]]; do
            case "$1" in
                --db) db=$2 ;;
                --topics) topics=$2 ;;
                --cache) cache=$2 ;;
                *) die "unknown option $1" ;;
            esac
            shift 2
        done
        [[ "$cache" == off || "$cache" =~ ^[1-9][0-9]*$ ]] || die "--cache: off or seconds"
        php=$(need php)
        need nginx >/dev/null
        need php-fpm8.2 php-fpm >/dev/null
        mkdir -p "$dir"
        dir=$(cd "$dir" && pwd)
        chmod 700 "$dir"
        mkdir -p "$dir"/{conf,run,log,www/forums,db}
        # Whatever failed half-way is stopped again.
        trap 'status=$?; [[ $status -eq 0 ]] || stop_all "$dir"' EXIT
        case "$db" in
            sqlite) start_sqlite "$dir" "$topics" ;;
            mariadb) start_mariadb "$dir" "$topics" ;;
            *) die "--db: sqlite or mariadb" ;;
        esac
        place_checker "$dir"
        start_php_fpm "$dir"
        start_nginx "$dir" "$cache"
        ;;
    cache)
        [[ "${1:-}" == off || "${1:-}" =~ ^[1-9][0-9]*$ ]] || die "cache: off or seconds"
        dir=$(cd "$dir" && pwd)
        stop_pid_file "$dir/run/nginx.pid" QUIT
        start_nginx "$dir" "$1"
        ;;
    stop)
        [[ -d "$dir" ]] && stop_all "$dir"
        ;;
    *)
        die "unknown command $command (start, cache, stop)"
        ;;
esac
