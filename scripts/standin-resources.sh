# Sourced by the scripts that run the application against a stand-in server on a spare
# port. standin_resources DEST PORT: the resources in DEST (links), with a Config.plist
# whose every address of the configuration is the server's on PORT. Run from the
# project's folder.
standin_resources() {
  local dest=$1 port=$2 entry
  mkdir -p "$dest"
  for entry in resources/*; do
    [ "$(basename "$entry")" = Config.plist ] || ln -s "$PWD/$entry" "$dest/"
  done
  sed -e "s#127.0.0.1:18080#127.0.0.1:$port#g" -e "s#localhost:18080#localhost:$port#g" \
      -e "/<key>pushRelayPort<\/key>/{n;s#<integer>[0-9]*</integer>#<integer>$port</integer>#}" \
      resources/Config.plist >"$dest/Config.plist"
}

# standin_binaries BUILD NAME: BIN and STANDIN, the application and the stand-in server
# built in BUILD (a folder of the project); a clear failure of the script NAME when one
# is missing.
standin_binaries() {
  BIN=$PWD/$1/app/quvela
  STANDIN=$PWD/$1/tools/quvela-standin
  local f
  for f in "$BIN" "$STANDIN"; do
    [ -x "$f" ] || { echo "$2: $f is missing (build quvela and quvela-standin in $1)" >&2; exit 2; }
  done
}

# standin_start BINARY PORT WORLD LOG: the stand-in server BINARY on PORT over the world
# folder WORLD, in the background (its process in standin_pid); returns once it serves, or
# false when it has not started within a minute. standin_stop ends it.
standin_start() {
  "$1" --port "$2" --world "$3" --log "$4" >/dev/null 2>&1 &
  standin_pid=$!
  for _ in $(seq 1 600); do grep -q "serving every role" "$4" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
standin_stop() {
  [ -n "${standin_pid:-}" ] || return 0
  kill "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
}

# standin_serve WORK NAME: the stand-in on PORT (default: a random one) over a world in
# WORK, its log WORK/standin.log, and the resources for it in WORK/res; the script NAME
# ends with a clear failure when it does not start.
standin_serve() {
  local port=${PORT:-$((20000 + RANDOM % 20000))}
  standin_start "$STANDIN" "$port" "$1/world" "$1/standin.log" ||
    { echo "$2: the stand-in did not start" >&2; exit 1; }
  standin_resources "$1/res" "$port"
}

# standin_end PID...: a script's end, whatever failed before it (no set -e here): each
# process PID (an application run) ends with the children it started, then the stand-in.
standin_end() {
  set +e
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    pkill -P "$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
  done
  standin_stop
}

# clip_root ROOT CLIP: the folders of a fresh data root for a run (ROOT/data is its data
# root), whose user's videos, pictures and music folders (ROOT/config/user-dirs.dirs) are
# its own, the videos folder holding CLIP alone (a hard link where it can).
clip_root() {
  local root=$1 clip=$2
  mkdir -p "$root/config" "$root/videos" "$root/pictures" "$root/music"
  ln "$clip" "$root/videos/$(basename "$clip")" 2>/dev/null || cp "$clip" "$root/videos/$(basename "$clip")"
  printf 'XDG_VIDEOS_DIR="%s"\nXDG_PICTURES_DIR="%s"\nXDG_MUSIC_DIR="%s"\n' \
    "$root/videos" "$root/pictures" "$root/music" >"$root/config/user-dirs.dirs"
}

# demo_sign_in_script LOG: the script steps that sign the stand-in's demo account in from a
# fresh data root as a user would (past the guide, then phone and password), ending on the
# signed-in home. LOG is the stand-in's log, which names the account.
demo_sign_in_script() {
  local log=$1 phone password
  phone=$(sed -n 's#.*demo account (phone / password): \([0-9]*\) / .*#\1#p' "$log" | tail -n 1)
  password=$(sed -n 's#.*demo account (phone / password): [0-9]* / ##p' "$log" | tail -n 1)
  printf '%s' "settle
swipe 320 400 40 400; settle 2
swipe 320 400 40 400; settle 2
tap-at 187 520
settle
tap 手机登录; settle
tap-outlet phoneNumberTextfield; type $phone
tap-outlet passwordTextfield; type $password
tap \"登 录\"
wait-for-text 热门 10; settle 3"
}

# album_clip_script NAME: the script steps from the signed-in home to the edit screen with
# the clip NAME of the user's videos folder, as a user goes (the camera, its album, the
# clip), ending once the clip is checked.
album_clip_script() {
  printf '%s' "tap-at 187 645                      # the home's camera button
wait 2; settle
tap-outlet photoImage               # the album
wait-for-text \"$1\" 20
tap \"$1\"
wait-for-text 下一步 60             # the edit screen, once the clip is checked"
}

# handlesTerm PID: true once process PID has its SIGTERM handler (installed from the first
# moment of Application::run; before it, the loader and the static initialisers run, and a
# SIGTERM then ends the process at once, as SIGKILL would, with nothing started that could
# be lost). False when the process ended first.
handlesTerm() {
  local mask
  for _ in $(seq 1 6000); do
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] || return 1
    (( (16#$mask >> 14) & 1 )) && return 0
    sleep 0.01
  done
  return 1
}

# reports LOG: how many sanitizer reports LOG holds.
reports() { grep -cE "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer" "$1" || true; }
