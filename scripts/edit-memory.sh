#!/usr/bin/env bash
# The peak resident memory of the release application (/usr/bin/time -v) that opens the
# edit screen on a clip picked from the album: the stand-in's demo account signed in on a
# fresh data root whose user's videos folder (the XDG user directory) holds only that clip,
# the home's camera button, the album button, the clip; on the edit screen play is tapped
# as soon as the screen is there (a clip above 1080p may still be opening: it plays once
# its player is ready), the clip plays for three seconds counted from its first second
# shown, the filter panel opens and a filter is chosen (on a machine of one CPU the screen
# previews without filters: the clip only plays), and four and a half seconds more pass (a
# clip of six seconds ends meanwhile); then the filter panel is closed and the music
# picker's round trip made: the music button,
# a song of the user's music folder (a sine of ten seconds the script makes), back on the
# edit screen with the player opening again at its place, and three seconds more of
# playing with the song. The goal for a 3840x2160 clip: under 350 MB.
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
# OPENINGS=N opens the edit screen N times in one run (default 1), as a long session does:
# after each opening the clip is given up (back, 确定), the camera closed, and other screens
# used (the square pulled and paged, a video of it played five seconds, the message centre,
# the mine tab) before the next opening. Each opening's own peak is given too (from the
# home's camera button past the clip's end: the step peak-memory), and the other screens'.
#
# Every run gives the main thread's longest stretch of work (the script step stretches: a
# probe's stamps on the main loop) from the tap on the clip in the album until the edit
# screen is there ("pick", each opening's), and with OPENINGS the longest between two
# openings (from the first's music round trip's end, the clip given up and the other
# screens, until the next tap on the clip: "between"), and how many of them passed 50 ms.
#
# RATE=1 (with WINDOW=1) also gives the preview's frame rate and the main thread's
# longest stretches: the pictures of the clip the application put on screen in two
# seconds from the clip's first second on and in a second and a half once the filter is
# chosen (counted in the application: the script step preview-pictures), each with the
# main thread's CPU time and minor page faults per picture; and the main thread's longest
# stretch of work (the script step stretches: a probe's stamps on the main loop) from the
# tap on play until the filter is chosen, and from then until the clip's end is past (its
# player's decoder closed, the thumbnails left made and the player opened again), and the
# stretch of the preview's first frame after the tap on play (which the edit screen notes
# for the step).
set -euo pipefail
clips=()
for c in "$@"; do clips+=("$(cd "$(dirname "$c")" && pwd)/$(basename "$c")"); done
[ ${#clips[@]} -gt 0 ] || { echo "usage: scripts/edit-memory.sh CLIP..." >&2; exit 2; }
cd "$(dirname "$0")/.."
. scripts/standin-resources.sh
standin_binaries "${BUILD_DIR:-build/run}" edit-memory.sh

work=$(mktemp -d)
running=""
# A run cut short takes its application along (the child of /usr/bin/time); the stand-in
# and the work folder go whatever fails on the way.
trap 'standin_end "$running"; rm -rf "$work"' EXIT
standin_serve "$work" edit-memory.sh
# The song of the music picker's round trip, in every run's music folder.
ffmpeg -v error -f lavfi -i sine=frequency=330:duration=10 -c:a aac "$work/song.m4a" ||
  { echo "edit-memory.sh: the song could not be made (ffmpeg)" >&2; exit 1; }

# The filter strip is built where the preview runs through the filters: two CPUs or more
# (the application sees the CPUs this script may run on).
filters="tap-tag 4005; settle                # the filter panel
tap-tag 8003                        # 嫩亮黄"
closed="tap-tag 4006; settle                # the filter panel closed"
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
[ "$("${pin[@]}" nproc)" -ge 2 ] || { filters="# one CPU: no filter strip"; closed=""; }

# RATE=1: the pictures put on screen in two seconds of playing and in a second and a half
# with the filter, and the main thread's stretches from the tap on play to the filter.
counted="wait 3"
filtered="wait 1.5"
if [ -n "${RATE:-}" ]; then
  counted="preview-pictures
wait 2
preview-pictures
stretches"
  filtered="preview-pictures
wait 1.5
preview-pictures"
fi

mode=--headless
if [ -n "${WINDOW:-}" ]; then
  [ -n "${DISPLAY:-}" ] || { echo "edit-memory.sh: WINDOW=1 needs a DISPLAY" >&2; exit 2; }
  mode=
fi
[ -z "${RATE:-}" ] || [ -n "${WINDOW:-}" ] || { echo "edit-memory.sh: RATE=1 needs WINDOW=1" >&2; exit 2; }

# One opening of the edit screen on the clip NAME, from the home to the clip's end and the
# music picker's round trip. The step stretches comes before the tap on the clip (the first
# starts the probe; later ones give the stretches since the last opening's end) and once
# the edit screen is there (the pick), then at the clip's end (with RATE=1 also before the
# filter) and after the music's round trip.
opening() {
  local steps tap="tap \"$1\""
  steps=$(album_clip_script "$1")
  case $steps in *"$tap"*) ;; *) echo "edit-memory.sh: no tap on the clip in the album's steps" >&2; exit 2;; esac
  printf '%s\n' "${steps%%"$tap"*}stretches                           # before the tap on the clip
$tap${steps#*"$tap"}
stretches                           # the pick: the tap on the clip until the edit screen is there
tap-tag 4003                        # play, at once
wait-for-text 00:01 60              # it plays: its first second shown
$counted
$filters
$filtered
wait 3                              # the clip's end
stretches
$closed
tap-tag 4004                        # 音乐: the music library's stand-in page
wait-for-text \"Stand-in: music library\" 10; settle
tap song                            # back on the edit screen: the player opens again at its place
wait-for-text 下一步 10; settle 2
tap-tag 4003                        # play, with the song
wait 3
stretches"
}
# Between two openings: the clip given up, the camera closed, other screens used, back on
# the square.
others="tap-tag 4001; alert 确定; settle     # give the clip up: back to the camera
tap-at 30 42; wait 1; settle        # close the camera
swipe 187 300 187 600 0.5; wait 2; settle
swipe 187 600 187 100 0.3; swipe 187 600 187 100 0.3; wait 2; settle
tap-at 280 360; wait 5; settle      # a video of the square, playing
back; wait 1; settle                # back to the square
tap-at 262 645; wait 2; settle      # the message centre
tap-at 337 645; wait 2; settle      # mine
tap-at 37 645; wait 2; settle       # the square"
openings=${OPENINGS:-1}

# picks LOG: from the stretches lines of LOG (each opening's: before the tap on the clip,
# the pick, with RATE=1 the tap on play until the filter, the filter and the clip's end,
# the music's round trip),
# "pick N ms" (each opening's) and with OPENINGS "between N ms" (from the second opening
# on), with the count over 50 ms.
picks() {
  awk -v per="$([ -n "${RATE:-}" ] && echo 5 || echo 4)" -v openings="$openings" '
    /^main-thread stretches/ {
      ++s
      if (match($0, / in [0-9.]+ s: the longest [0-9.]+ ms, [0-9]+ over/)) { split(substr($0, RSTART, RLENGTH), w, " "); l[s] = w[6]; o[s] = w[8] }
      else { l[s] = ""; o[s] = 0 }
    }
    END {
      for (k = 1; k <= openings; ++k) {
        p = (k - 1) * per + 2
        if (l[p] == "") continue
        pick = pick (pick == "" ? "" : ", ") l[p]
        over += o[p]
        if (k > 1 && l[p - 1] != "") { between = between (between == "" ? "" : ", ") l[p - 1]; overBetween += o[p - 1] }
      }
      if (pick != "") printf "  pick %s ms (%d over 50 ms)", pick, over
      if (between != "") printf ", between %s ms (%d over 50 ms)", between, overBetween
    }' "$1"
}

# rate LOG: from the preview-pictures lines of LOG (two while the clip plays, two with the
# filter), "N.N fps (N.N ms main thread, N faults a picture) playing, N.N fps (...) with
# the filter"; then the first opening's stretches: "longest stretch N ms playing, N ms
# filter and end (N over 50 ms), first frame N ms".
rate() {
  awk '
    function rate(a, b) {
      if (n[b] <= n[a]) return "no picture counted"
      d = n[b] - n[a]
      return sprintf("%.1f fps (%.1f ms main thread, %.0f faults a picture)", d / (t[b] - t[a]), (c[b] - c[a]) * 1000 / d, (f[b] - f[a]) / d)
    }
    /^preview pictures: / { n[++p] = $3; t[p] = $5; c[p] = $8; f[p] = $11 }
    /^main-thread stretches/ {
      ++s
      if (s == 3 || s == 4) { l[s] = $8; o[s] = $10 }
      if (s == 3 && match($0, /first frame after play [0-9.]+ ms/)) first = substr($0, RSTART + 23, RLENGTH - 26)
    }
    END {
      if (p >= 2) printf "%s playing", rate(1, 2)
      if (p >= 4) printf ", %s with the filter", rate(3, 4)
      if (s >= 4) printf "  longest stretch %s ms playing, %s ms filter and end (%d over 50 ms)", l[3], l[4], o[3] + o[4]
      if (first != "") printf ", first frame %s ms", first
    }' "$1"
}

# run LABEL APP CLIP
run() {
  local label=$1 app=$2 clip=$3 name root status=0
  name=$(basename "$clip")
  root=$(mktemp -d "$work/root.XXXX")
  clip_root "$root" "$clip"
  cp "$work/song.m4a" "$root/music/"
  local road i
  road="$(demo_sign_in_script "$work/standin.log")"
  if [ "$openings" -gt 1 ]; then road+=$'\npeak-memory'; fi
  for ((i = 1; i <= openings; i++)); do
    [ "$i" = 1 ] || road+=$'\n'"$others"$'\npeak-memory'
    road+=$'\n'"$(opening "$name")"
    if [ "$openings" -gt 1 ]; then road+=$'\npeak-memory'; fi
  done
  (cd "$root" && QUVELA_RESOURCES="$work/res" QUVELA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
     exec "${pin[@]}" /usr/bin/time -v -o "$root/time.txt" "$app" $mode --script-text "$road
quit") >"$root/app.log" 2>&1 &
  local timer=$! shown=""
  running=$timer
  wait "$timer" || status=$?
  running=""
  shown=$(picks "$root/app.log")
  [ -z "${RATE:-}" ] || shown+="  $(rate "$root/app.log")"
  # The peaks of the openings and of the screens between them (the first line of
  # peak-memory is the sign-in's).
  if [ "$openings" -gt 1 ]; then
    shown+=$(awk '/^peak memory: / { p[++n] = $3 }
      END {
        printf "  openings:"
        for (i = 2; i <= n; i += 2) printf " %s MB", p[i]
        printf " (the screens between:"
        for (i = 3; i <= n; i += 2) printf " %s MB", p[i]
        printf ")"
      }' "$root/app.log")
  fi
  local kb log="$root/app.log"
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$root/time.txt")
  # peak-memory counts afresh each time, and the process's own peak with it: the whole
  # run's is the largest of its stretches.
  if [ "$openings" -gt 1 ]; then
    kb=$(awk '/^peak memory: / { if ($3 > m) m = $3 } END { print m * 1024 }' "$root/app.log")
  fi
  # A failed run's log outlives the work folder.
  if [ "$status" != 0 ]; then
    log=$(mktemp "${TMPDIR:-/tmp}/edit-memory-$name.XXXX.log")
    cp "$root/app.log" "$log"
  fi
  printf '%-24s %-7s %5d MB peak  %s%s\n' "$name" "$label" $(( ${kb:-0} / 1024 )) \
    "$([ "$status" = 0 ] && echo "steps passed" || echo "status $status, see $log")" \
    "${shown:+  $shown}"
  [ "$status" = 0 ] && rm -rf "$root"
  return 0
}

for clip in "${clips[@]}"; do
  [ -n "${BEFORE_BIN:-}" ] && run before "$BEFORE_BIN" "$clip"
  run after "$BIN" "$clip"
done
