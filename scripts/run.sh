#!/usr/bin/env bash
# Builds and runs the application: in a window when a display is present, otherwise
# headless, writing a snapshot of the screen once start-up has settled and printing its
# path. The stand-in server (tools/standin-server) is started first on the address of
# "defaultConfigServer" in resources/Config.plist, and stopped when the application ends.
# A stand-in that already answers there is used only when it serves the world asked for
# (it says which, GET /standin/world); otherwise run.sh starts its own on a free port and
# points the application at it (a copy of the resources with that address).
#
#   scripts/run.sh [--no-server | --server URL] [--world DIR] [application options]
#
#   --no-server    start no server (the application finds none, or one started by hand)
#   --server URL   use the server at URL: start none, point the application's
#                  configuration server at it
#   --world DIR    the stand-in's world folder (default: beside the application's data
#                  root, ~/.local/share/quvela-standin; a relative path is the caller's)
#   --no-demo-media  put no demo songs and pictures into the data root (see below)
#
# The first time run.sh starts a data root, it puts the demo's songs into its music
# library (<data root>/MusicLibrary) and the demo's pictures and clip into its photo
# album (<data root>/PhotoAlbum), all made by scripts/make_demo_media.sh (once per build
# folder), so that a new user's first walk has music to add; the application also lists
# the user's own music, pictures and videos folders. A data root that had them once
# (<data root>/.demo-media) does not get them again.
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
demo_media=yes
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-server) server_mode=none; shift ;;
    --server) server_mode=given; server_url=${2:?--server needs an address}; shift 2 ;;
    --server=*) server_mode=given; server_url=${1#--server=}; shift ;;
    --world) world=${2:?--world needs a folder}; shift 2 ;;
    --world=*) world=${1#--world=}; shift ;;
    --no-demo-media) demo_media=no; shift ;;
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
# The world folder the stand-in on PORT says it serves (GET /standin/world); nothing when
# what answers there does not say (another program, or a stand-in too old to tell).
served_world() {
  local reply
  reply=$({ exec 3<>"/dev/tcp/127.0.0.1/$1" &&
            printf 'GET /standin/world HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3 &&
            timeout 5 cat <&3; } 2>/dev/null) || return 0
  case "$reply" in "HTTP/1."?" 200"*) ;; *) return 0 ;; esac
  printf '%s' "$reply" | tr -d '\r' | sed -n 's/^{"world":"\(.*\)"}$/\1/p'
}

server_pid=""
workdir=$(mktemp -d)
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap 'stop_server; rm -rf "$workdir"' EXIT

# The resources with every address of the default server moved to URL, for the
# application (QUVELA_RESOURCES).
point_application_at() {
  local url=$1 entry
  mkdir -p "$workdir/resources"
  for entry in resources/*; do
    [ "$(basename "$entry")" = Config.plist ] || ln -s "$PWD/$entry" "$workdir/resources/"
  done
  # The payment addresses on the default server move too (the chat platform's pay API is
  # reached as "localhost", an outside host of its own), and so does the push relay.
  local port
  port=$(port_of "$url")
  sed -e "s#$default_url#$url#g" \
    -e "s#http://localhost:$(port_of "$default_url")#http://localhost:$port#g" \
    -e "/<key>pushRelayPort<\/key>/{n;s#<integer>[0-9]*</integer>#<integer>$port</integer>#}" \
    resources/Config.plist >"$workdir/resources/Config.plist"
  export QUVELA_RESOURCES="$workdir/resources"
}

# The application's data root: --data DIR among its arguments (the caller's path), else
# $QUVELA_HOME, else $XDG_DATA_HOME/quvela, else ~/.local/share/quvela.
data_root() {
  local i
  for ((i = 0; i + 1 < ${#app_args[@]}; i++)); do
    if [ "${app_args[i]}" = --data ]; then (cd "$caller_dir" && realpath -m "${app_args[i + 1]}"); return; fi
  done
  echo "${QUVELA_HOME:-${XDG_DATA_HOME:-${HOME:-/tmp}/.local/share}/quvela}"
}

# The data root remembers the server addresses its last configuration named (in its user
# defaults) and asks them before Config.plist's: forget them, so that the application asks
# the server run.sh chose, which names them again.
forget_remembered_servers() {
  local prefs
  prefs="$(data_root)/Library/Preferences/standard.plist"
  [ -f "$prefs" ] || return 0
  python3 - "$prefs" <<'PY'
import os, plistlib, re, sys, tempfile
path = sys.argv[1]
with open(path, "rb") as f:
    values = plistlib.load(f)
servers = [k for k in values if re.fullmatch(r"quvelapro_[a-z]+server", k)]
if servers:
    for k in servers:
        del values[k]
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(path))
    with os.fdopen(fd, "wb") as f:
        plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
    os.chmod(temp, os.stat(path).st_mode & 0o777)
    os.replace(temp, path)
PY
}

# Starts the stand-in over $world on PORT (0: a free one) and sets server_url to its
# address; false when it does not start.
start_server() {
  local out=$workdir/standin.out
  : >"$out"
  "$BUILD_DIR/tools/quvela-standin" --port "$1" --world "$world" --log "$log" >"$out" &
  server_pid=$!
  for _ in $(seq 1 600); do
    server_url=$(sed -n 's/^quvela-standin: serving \([^ ]*\) .*/\1/p' "$out")
    [ -n "$server_url" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_server
  server_pid=""
  return 1
}

case "$server_mode" in
  start)
    port=$(port_of "$default_url")
    world=${world:-${QUVELA_HOME:-${XDG_DATA_HOME:-${HOME:-/tmp}/.local/share}/quvela}-standin}
    world=$(cd "$caller_dir" && realpath -m "$world")
    log="$world/standin.log"
    own=yes
    if answers "$port"; then
      served=$(served_world "$port")
      [ -n "$served" ] && served=$(realpath -m "$served")
      if [ "$served" = "$world" ]; then
        echo "run.sh: the stand-in server at $default_url serves the world $world; using it"
        forget_remembered_servers
        own=no
      elif [ -n "$served" ]; then
        echo "run.sh: the stand-in server at $default_url serves another world ($served);" \
          "starting one of our own on a free port"
      else
        echo "run.sh: something answers at $default_url but does not say which world it serves;" \
          "starting a stand-in server of our own on a free port"
      fi
    fi
    if [ "$own" = yes ]; then
      # The address of the configuration if it is free, else any free port (another
      # program may take the port meanwhile).
      if answers "$port" || ! start_server "$port"; then
        start_server 0 || { echo "run.sh: the stand-in server did not start; see $log" >&2; exit 1; }
      fi
      [ "$server_url" = "$default_url" ] || point_application_at "$server_url"
      forget_remembered_servers
      echo "run.sh: stand-in server at $server_url (world $world)"
      echo "run.sh: server log: $log"
      sed -n 's/.*demo account (phone \/ password): /run.sh: demo account (phone \/ password): /p' "$log" | tail -n 1
    fi
    ;;
  given)
    point_application_at "$server_url"
    forget_remembered_servers
    echo "run.sh: using the server at $server_url"
    ;;
esac

# The demo's songs, pictures and clip, into a data root that never had them.
if [ "$demo_media" = yes ]; then
  media="$BUILD_DIR/demo-media"
  if [ ! -f "$media/.complete" ] || [ scripts/make_demo_media.sh -nt "$media/.complete" ]; then
    rm -rf "$media"
    bash scripts/make_demo_media.sh "$media"
    touch "$media/.complete"
  fi
  root=$(data_root)
  if [ ! -e "$root/.demo-media" ]; then
    mkdir -p "$root/MusicLibrary" "$root/PhotoAlbum"
    for folder in MusicLibrary PhotoAlbum; do
      for file in "$media/$folder"/*; do
        [ -e "$root/$folder/$(basename "$file")" ] || cp "$file" "$root/$folder/"
      done
    done
    touch "$root/.demo-media"
    echo "run.sh: demo songs in $root/MusicLibrary, demo pictures in $root/PhotoAlbum"
  fi
fi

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
