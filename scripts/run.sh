#!/usr/bin/env bash
# Builds and runs the application: in a window when a display is present, otherwise
# headless, writing a snapshot of the screen once start-up has settled and printing its
# path. The stand-in server (tools/standin-server) is started first on the address of
# "defaultConfigServer" in resources/Config.plist, and stopped when the application ends.
#
#   scripts/run.sh [--no-server | --server URL] [--world DIR] [application options]
#
#   --no-server    start no server (the application finds none, or one started by hand)
#   --server URL   use the server at URL: start none, point the application's
#                  configuration server at it
#   --world DIR    the stand-in's world folder (default: beside the application's data
#                  root, ~/.local/share/quvela-standin)
#
# Other arguments go to the binary (see `quvela --help`), which runs in the directory
# run.sh was called from, so that relative paths are the caller's; e.g.
# `scripts/run.sh --script walk.txt` walks the application through the steps of walk.txt
# (headless, once the script ends, the final screen is written as the snapshot).
# SNAPSHOT=FILE.png chooses where the headless snapshot goes.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

server_mode=start
server_url=""
world=""
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-server) server_mode=none; shift ;;
    --server) server_mode=given; server_url=${2:?--server needs an address}; shift 2 ;;
    --server=*) server_mode=given; server_url=${1#--server=}; shift ;;
    --world) world=${2:?--world needs a folder}; shift 2 ;;
    --world=*) world=${1#--world=}; shift ;;
    *) app_args+=("$1"); shift ;;
  esac
done

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build/run}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
targets=(quvela)
[ "$server_mode" = start ] && targets+=(quvela-standin)
cmake --build "$BUILD_DIR" --target "${targets[@]}" -j "$JOBS"

build_abs=$(cd "$BUILD_DIR" && pwd)
BIN="$build_abs/app/quvela"

# The configuration server the application asks first.
default_url=$(sed -n '/<key>defaultConfigServer<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}' resources/Config.plist)
port_of() { local hostport=${1#*://}; hostport=${hostport%%/*}; echo "${hostport##*:}"; }
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

case "$server_mode" in
  start)
    port=$(port_of "$default_url")
    if answers "$port"; then
      echo "run.sh: a server already answers at $default_url; using it"
    else
      world=${world:-${QUVELA_HOME:-${XDG_DATA_HOME:-${HOME:-/tmp}/.local/share}/quvela}-standin}
      log="$world/standin.log"
      "$BUILD_DIR/tools/quvela-standin" --port "$port" --world "$world" --log "$log" >/dev/null &
      server_pid=$!
      for _ in $(seq 1 300); do
        answers "$port" && break
        if ! kill -0 "$server_pid" 2>/dev/null; then
          echo "run.sh: the stand-in server did not start; see $log" >&2
          exit 1
        fi
        sleep 0.1
      done
      answers "$port" || { echo "run.sh: the stand-in server does not answer; see $log" >&2; exit 1; }
      echo "run.sh: stand-in server at $default_url (world $world)"
      echo "run.sh: server log: $log"
      sed -n 's/.*demo account (phone \/ password): /run.sh: demo account (phone \/ password): /p' "$log" | tail -n 1
    fi
    ;;
  given)
    # A copy of the resources whose configuration server is the given one.
    resources=$(mktemp -d)
    trap 'stop_server; rm -rf "$resources"' EXIT
    for entry in resources/*; do
      [ "$(basename "$entry")" = Config.plist ] || ln -s "$PWD/$entry" "$resources/"
    done
    sed "s#$default_url#$server_url#g" resources/Config.plist >"$resources/Config.plist"
    export QUVELA_RESOURCES="$resources"
    echo "run.sh: using the server at $server_url"
    ;;
esac

status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  (cd "$caller_dir" && "$BIN" ${app_args[@]+"${app_args[@]}"}) || status=$?
else
  SNAPSHOT=${SNAPSHOT:-$build_abs/snapshot.png}
  (cd "$caller_dir" && "$BIN" --snapshot "$SNAPSHOT" ${app_args[@]+"${app_args[@]}"}) || status=$?
fi
stop_server
[ -n "$server_pid" ] && echo "run.sh: server log: $log"
exit "$status"
