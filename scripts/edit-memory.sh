#!/usr/bin/env bash
# The peak resident memory of the release application (/usr/bin/time -v) that opens the
# edit screen on a clip picked from the album: the stand-in's demo account signed in on a
# fresh data root whose user's videos folder (the XDG user directory) holds only that clip,
# the home's camera button, the album button, the clip; on the edit screen play is tapped
# as soon as the screen is there (a clip above 1080p may still be opening: it plays once
# its player is ready), the clip plays for six seconds counted from its first second
# shown, the filter panel opens and a filter is chosen (on a machine of one CPU the screen
# previews without filters: the clip only plays). The goal for a 3840x2160 clip: under
# 350 MB.
#
#   scripts/edit-memory.sh CLIP...       e.g. a 4K H.264, a 4K HEVC and a 1080x1920 clip
#                                        (each 2 s long or more)
#
# Prints one line per clip and run: the peak in MB and whether the script's steps all
# passed. BUILD_DIR chooses the build (default build/run, as scripts/run.sh makes it; it
# must hold quvela and quvela-standin); BEFORE_BIN=path/to/quvela runs each clip also with
# another build of the application, just before this build's. WINDOW=1 runs the
# application in a window on $DISPLAY (an X server, Xvfb too) instead of headless: the
# frames drawn and presented add what the drawing thread keeps. PORT chooses the stand-in's
# port (default: a random one). Run it pinned, e.g.
# `taskset -c 4-7 scripts/edit-memory.sh a.mp4 b.mp4`, or pin the application alone with
# CPUS (`CPUS=6,7`, the stand-in and the rest unpinned).
#
# RATE=1 (with WINDOW=1) also gives the preview's frame rate: from the clip's first second
# on, four seconds of the preview as the X server shows it are grabbed (ffmpeg's x11grab,
# 60 a second, beside the application) and the pictures that changed counted; with them
# the main thread's CPU time per picture and its page faults meanwhile (/proc). The count
# runs a little short: a grab that comes late sees two pictures as one, so a window that
# changes exactly 30 times a second counts 25-27.5 on a busy machine.
set -euo pipefail
clips=()
for c in "$@"; do clips+=("$(cd "$(dirname "$c")" && pwd)/$(basename "$c")"); done
[ ${#clips[@]} -gt 0 ] || { echo "usage: scripts/edit-memory.sh CLIP..." >&2; exit 2; }
cd "$(dirname "$0")/.."
. scripts/standin-resources.sh
standin_binaries "${BUILD_DIR:-build/run}" edit-memory.sh

work=$(mktemp -d)
running=""
# A run cut short takes its application along (the child of /usr/bin/time).
trap '[ -z "$running" ] || { pkill -P "$running"; kill "$running"; } 2>/dev/null; standin_stop; rm -rf "$work"' EXIT
port=${PORT:-$((20000 + RANDOM % 20000))}
standin_start "$STANDIN" "$port" "$work/world" "$work/standin.log" ||
  { echo "edit-memory.sh: the stand-in did not start" >&2; exit 1; }
standin_resources "$work/res" "$port"

# The filter strip is built where the preview runs through the filters: two CPUs or more
# (the application sees the CPUs this script may run on).
filters="tap-tag 4005; settle                # the filter panel
tap-tag 8003                        # 嫩亮黄"
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
[ "$("${pin[@]}" nproc)" -ge 2 ] || filters="# one CPU: no filter strip"

mode=--headless
if [ -n "${WINDOW:-}" ]; then
  [ -n "${DISPLAY:-}" ] || { echo "edit-memory.sh: WINDOW=1 needs a DISPLAY" >&2; exit 2; }
  mode=
fi
[ -z "${RATE:-}" ] || [ -n "${WINDOW:-}" ] || { echo "edit-memory.sh: RATE=1 needs WINDOW=1" >&2; exit 2; }

# rate PID LOG: once the clip played its first second (LOG says the script's "wait 5"
# began), the preview's pictures shown in 4 s, with the main thread's CPU time and minor
# page faults meanwhile; prints "N.N fps  N.N ms main thread a picture  N faults a picture".
rate() {
  local pid=$1 log=$2 wid geometry X Y WIDTH HEIGHT w h cpu0 cpu1 faults0 faults1 pictures
  for _ in $(seq 1 1800); do grep -q 'step [0-9]*: wait 5$' "$log" && break; sleep 0.05; done
  wid=$(xdotool search --name "^Quvela$" | head -n 1 || true)
  [ -n "$wid" ] || { echo "no window"; return; }
  geometry=$(xdotool getwindowgeometry --shell "$wid")
  eval "$geometry"
  # The preview: the window's width, 4:3 of it high (points of 375 across).
  w=$(( WIDTH / 2 * 2 )); h=$(( (WIDTH * 4 / 3) < (HEIGHT - 220 * WIDTH / 375) ? (WIDTH * 4 / 3) : (HEIGHT - 220 * WIDTH / 375) ))
  h=$(( h / 2 * 2 ))
  cpu0=$(cut -d' ' -f1 "/proc/$pid/task/$pid/schedstat")
  faults0=$(awk '{print $10}' "/proc/$pid/task/$pid/stat")
  pictures=$(ffmpeg -nostdin -v error -f x11grab -draw_mouse 0 -framerate 60 -video_size "${w}x${h}" \
      -i "$DISPLAY+$X,$Y" -t 4 -f rawvideo -pix_fmt gray - | python3 -c "
import sys
size = $w * $h
last, changed = None, 0
while True:
    frame = sys.stdin.buffer.read(size)
    if len(frame) < size: break
    if last is not None and frame != last: changed += 1
    last = frame
print(changed)")
  cpu1=$(cut -d' ' -f1 "/proc/$pid/task/$pid/schedstat")
  faults1=$(awk '{print $10}' "/proc/$pid/task/$pid/stat")
  if [ "${pictures:-0}" -gt 0 ]; then
    awk -v n="$pictures" -v c=$(( cpu1 - cpu0 )) -v f=$(( faults1 - faults0 )) \
      'BEGIN { printf "%.1f fps  %.1f ms main thread a picture  %.0f faults a picture", n / 4, c / 1e6 / n, f / n }'
  else
    echo "no picture changed"
  fi
}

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
     exec "${pin[@]}" /usr/bin/time -v -o "$root/time.txt" "$app" $mode --script-text "$(demo_sign_in_script "$work/standin.log")
tap-at 187 645                      # the home's camera button
wait 2; settle
tap-outlet photoImage               # the album
wait-for-text \"$name\" 20
tap \"$name\"
wait-for-text 下一步 60             # the edit screen, once the clip is checked
tap-tag 4003                        # play, at once
wait-for-text 00:01 60              # it plays: its first second shown
wait 5
$filters
wait 3
quit") >"$root/app.log" 2>&1 &
  local timer=$! shown="" pid=""
  running=$timer
  if [ -n "${RATE:-}" ]; then
    # The application, the child of /usr/bin/time (not the shell making the script's text).
    for _ in $(seq 1 200); do
      pid=$(pgrep -P "$timer" -x "$(basename "$app" | cut -c1-15)" | head -n 1 || true)
      [ -n "$pid" ] && break
      sleep 0.05
    done
    [ -n "$pid" ] && shown=$(rate "$pid" "$root/app.log")
  fi
  wait "$timer" || status=$?
  running=""
  local kb
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$root/time.txt")
  printf '%-24s %-7s %5d MB peak  %s%s\n' "$name" "$label" $(( ${kb:-0} / 1024 )) \
    "$([ "$status" = 0 ] && echo "steps passed" || echo "status $status, see $root/app.log")" \
    "${shown:+  $shown}"
  [ "$status" = 0 ] && rm -rf "$root"
  return 0
}

for clip in "${clips[@]}"; do
  [ -n "${BEFORE_BIN:-}" ] && run before "$BEFORE_BIN" "$clip"
  run after "$BIN" "$clip"
done
