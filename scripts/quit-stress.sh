#!/usr/bin/env bash
# Quits the running application at random moments and checks that every quit is clean.
#
#   scripts/quit-stress.sh [--build DIR] [--runs N] [--seed N] [--keep]
#
# Against a stand-in server of its own (a fresh world on a spare port) and one data root
# signed in as the world's demo account, each run starts the application headless with a
# script that queues an upload of a clip, opens a video page from the square and keeps
# playing, and ends it after a random delay: odd runs by SIGTERM 0 to 8 s after the
# application took its SIGTERM handler (so also during start-up, while the covers load,
# while the clip plays and in the middle of a chunk), even runs by the script's own `quit`
# step 0 to 8 s after the road's steps. A run passes when the
# process ends by itself with status 0 and its output holds no sanitizer report. At the
# end one more start, left alone, must carry every upload the runs queued through to the
# server: none is lost, none stays unfinished.
#
# DIR is a build folder holding app/quvela and tools/quvela-standin: build/run (release,
# the default) or build/test (the address and undefined-behaviour sanitizers). Prints a
# line per failed run and the totals; exits non-zero when a run failed or an upload was
# lost. --keep keeps the work folder (logs of every run) and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/run
runs=200
seed=$RANDOM
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "quit-stress.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
. scripts/standin-resources.sh
standin_binaries "$build" quit-stress.sh
RANDOM=$seed

work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
log=$work/standin.log
# The sanitizers report into each run's output; leaks that only the libraries below us
# keep are named in tests/lsan.supp.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
cleanup() {
  standin_stop
  if [ "$keep" = 1 ]; then echo "quit-stress.sh: logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
standin_start "$STANDIN" "$port" "$work/world" "$log" || { echo "quit-stress.sh: the stand-in did not start" >&2; exit 1; }
standin_resources "$work/res" "$port"
export QUVELA_RESOURCES=$work/res
home=$work/home

# A clip of some thirty chunks (noise does not compress), and its cover.
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=360x640:r=30" -t 1 -vf "noise=alls=40:allf=t" \
  -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p "$work/clip.mp4"
ffmpeg -loglevel error -y -i "$work/clip.mp4" -frames:v 1 -q:v 3 "$work/cover.jpg"

# Signed in once, as a user would: the guide, then the demo account.
QUVELA_HOME=$home "$BIN" --headless --script-text "$(demo_sign_in_script "$log")" >"$work/sign-in.log" 2>&1 || {
  cat "$work/sign-in.log" >&2
  echo "quit-stress.sh: the sign-in failed" >&2
  exit 1
}

# The road of every run: an upload queued as the publish screen queues it, the square's
# first video opened and played.
road="queue-upload $work/clip.mp4 $work/cover.jpg 压测
tap-at 94 330
wait 30"


failures=0
crashes=0
sanitizer=0
for i in $(seq 1 "$runs"); do
  delay=$(printf '%d.%03d' $((RANDOM % 8)) $((RANDOM % 1000)))
  out=$work/run-$i.log
  if [ $((i % 2)) = 1 ]; then
    QUVELA_HOME=$home "$BIN" --headless --script-text "$road" >"$out" 2>&1 &
    app=$!
    handlesTerm "$app" || true
    sleep "$delay"
    kill -TERM "$app" 2>/dev/null || true
    how="SIGTERM after $delay s"
  else
    # The script's own quit, on the same road.
    QUVELA_HOME=$home "$BIN" --headless --script-text "${road%wait 30}wait $delay
quit" >"$out" 2>&1 &
    app=$!
    how="quit step after $delay s"
  fi
  status=0
  wait "$app" || status=$?
  n=$(reports "$out")
  if [ "$status" != 0 ] || [ "$n" != 0 ]; then
    failures=$((failures + 1))
    [ "$status" -gt 128 ] && crashes=$((crashes + 1))
    [ "$n" != 0 ] && sanitizer=$((sanitizer + 1))
    echo "run $i ($how): exit $status, $n sanitizer reports; log: $out"
    keep=1
  fi
done

# The last start, left alone: the uploads the runs left carry on and reach the server.
db=$home/Library/Database/quvela.db
[ -f "$db" ] || db=$(find "$home" -name quvela.db | head -n 1)
sql() { python3 -c 'import sqlite3, sys; print("\n".join(str(r[0]) for r in sqlite3.connect(sys.argv[1]).execute(sys.argv[2])))' "$1" "$2"; }
queued=$(sql "$db" "SELECT COUNT(*) FROM UploadTaskTab")
# It is given up to FINAL_SECONDS (default 900: many runs leave many uploads, and a
# loaded machine or a sanitizer build sends them slowly) and ended as soon as all are in.
final_seconds=${FINAL_SECONDS:-900}
QUVELA_HOME=$home "$BIN" --headless --script-text "wait $final_seconds
quit" >"$work/final.log" 2>&1 &
app=$!
uuids() { sql "$db" "SELECT videoUUID FROM UploadTaskTab"; }
until_time=$(($(date +%s) + final_seconds))
while :; do
  published=0
  for uuid in $(uuids); do
    [ "$(sql "$work/world/world.db" "SELECT COUNT(*) FROM videos WHERE upload_uuid = '$uuid'")" = 1 ] &&
      published=$((published + 1))
  done
  [ "$published" = "$queued" ] && break
  kill -0 "$app" 2>/dev/null || break
  [ "$(date +%s)" -lt "$until_time" ] || break
  sleep 1
done
kill -TERM "$app" 2>/dev/null || true
final=0
wait "$app" || final=$?
[ "$(reports "$work/final.log")" = 0 ] || { echo "final start: sanitizer reports; log: $work/final.log"; keep=1; failures=$((failures + 1)); }
[ "$final" = 0 ] || { echo "final start: exit $final"; keep=1; failures=$((failures + 1)); }

echo "quit-stress.sh: $runs runs on $build (seed $seed): $failures failed, $crashes crashed," \
  "$sanitizer with sanitizer reports; uploads queued $queued, published $published"
[ "$failures" = 0 ] && [ "$published" = "$queued" ]
