#!/usr/bin/env bash
# The peak resident memory of the release application (/usr/bin/time -v) that opens the
# edit screen on a clip picked from the album: the stand-in's demo account signed in on a
# fresh data root whose user's videos folder (the XDG user directory) holds only that clip,
# the home's camera button, the album button, the clip; on the edit screen the clip plays
# for six seconds, the filter panel opens and a filter is chosen. The goal for a 3840x2160
# clip: under 350 MB.
#
#   scripts/edit-memory.sh CLIP...       e.g. a 4K H.264, a 4K HEVC and a 1080x1920 clip
#
# Prints one line per clip and run: the peak in MB and whether the script's steps all
# passed. BUILD_DIR chooses the build (default build/run, as scripts/run.sh makes it; it
# must hold quvela and quvela-standin); BEFORE_BIN=path/to/quvela runs each clip also with
# another build of the application, just before this build's. WINDOW=1 runs the
# application in a window on $DISPLAY (an X server, Xvfb too) instead of headless: the
# frames drawn and presented add what the drawing thread keeps. Run it pinned, e.g.
# `taskset -c 4-7 scripts/edit-memory.sh a.mp4 b.mp4`.
set -euo pipefail
clips=()
for c in "$@"; do clips+=("$(cd "$(dirname "$c")" && pwd)/$(basename "$c")"); done
[ ${#clips[@]} -gt 0 ] || { echo "usage: scripts/edit-memory.sh CLIP..." >&2; exit 2; }
cd "$(dirname "$0")/.."
. scripts/standin-resources.sh
standin_binaries "${BUILD_DIR:-build/run}" edit-memory.sh

work=$(mktemp -d)
trap 'standin_stop; rm -rf "$work"' EXIT
port=$((20000 + RANDOM % 20000))
standin_start "$STANDIN" "$port" "$work/world" "$work/standin.log" ||
  { echo "edit-memory.sh: the stand-in did not start" >&2; exit 1; }
standin_resources "$work/res" "$port"

mode=--headless
if [ -n "${WINDOW:-}" ]; then
  [ -n "${DISPLAY:-}" ] || { echo "edit-memory.sh: WINDOW=1 needs a DISPLAY" >&2; exit 2; }
  mode=
fi

# run LABEL APP CLIP
run() {
  local label=$1 app=$2 clip=$3 name root status=0
  name=$(basename "$clip")
  root=$(mktemp -d "$work/root.XXXX")
  mkdir -p "$root/config" "$root/videos" "$root/pictures" "$root/music"
  ln "$clip" "$root/videos/$name" 2>/dev/null || cp "$clip" "$root/videos/$name"
  printf 'XDG_VIDEOS_DIR="%s"\nXDG_PICTURES_DIR="%s"\nXDG_MUSIC_DIR="%s"\n' \
    "$root/videos" "$root/pictures" "$root/music" >"$root/config/user-dirs.dirs"
  (cd "$root" && QUVELA_RESOURCES="$work/res" QUVELA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
     exec /usr/bin/time -v -o "$root/time.txt" "$app" $mode --script-text "$(demo_sign_in_script "$work/standin.log")
tap-at 187 645                      # the home's camera button
wait 2; settle
tap-outlet photoImage               # the album
wait-for-text \"$name\" 20
tap \"$name\"
wait-for-text 下一步 60             # the edit screen, once the clip is checked
settle
tap-tag 4003                        # play
wait 6
tap-tag 4005; settle                # the filter panel
tap-tag 8003                        # 嫩亮黄
wait 3
quit") >"$root/app.log" 2>&1 || status=$?
  local kb
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$root/time.txt")
  printf '%-24s %-7s %5d MB peak  %s\n' "$name" "$label" $(( ${kb:-0} / 1024 )) \
    "$([ "$status" = 0 ] && echo "steps passed" || echo "status $status, see $root/app.log")"
  [ "$status" = 0 ] && rm -rf "$root"
  return 0
}

for clip in "${clips[@]}"; do
  [ -n "${BEFORE_BIN:-}" ] && run before "$BEFORE_BIN" "$clip"
  run after "$BIN" "$clip"
done
