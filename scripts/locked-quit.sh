#!/usr/bin/env bash
# Ends the application while another process holds the lock on its database, and checks
# that nothing it queued meanwhile is lost.
#
#   scripts/locked-quit.sh [--build DIR] [--keep]
#
# Against a stand-in server of its own (a fresh world on a spare port) and one data root
# signed in as the world's demo account: another process (python3's sqlite3) takes the
# database's write lock and keeps it; the application starts headless with a script that
# queues an upload of a clip, and is ended, once by SIGTERM and once by the script's own
# `quit`. Each end must be clean (status 0, no sanitizer report) and keep the queued
# writes in quvela.db.pending (the second start finds the file still locked and keeps the
# first start's writes too). Then the lock goes, and one more start, left alone, must
# apply the journal, remove it and carry both uploads through to the server.
#
# DIR is a build folder holding app/quvela and tools/quvela-standin: build/run (release,
# the default) or build/test (the address and undefined-behaviour sanitizers). Prints
# what failed; exits non-zero when anything did. --keep keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/run
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "locked-quit.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
. scripts/standin-resources.sh
standin_binaries "$build" locked-quit.sh

work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
log=$work/standin.log
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
holder=
cleanup() {
  touch "$work/release"
  [ -z "$holder" ] || wait "$holder" 2>/dev/null || true
  standin_stop
  if [ "$keep" = 1 ]; then echo "locked-quit.sh: logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
standin_start "$STANDIN" "$port" "$work/world" "$log" || { echo "locked-quit.sh: the stand-in did not start" >&2; exit 1; }
standin_resources "$work/res" "$port"
export QUVELA_RESOURCES=$work/res
home=$work/home

ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=360x640:r=30" -t 1 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$work/clip.mp4"
ffmpeg -loglevel error -y -i "$work/clip.mp4" -frames:v 1 -q:v 3 "$work/cover.jpg"

QUVELA_HOME=$home "$BIN" --headless --script-text "$(demo_sign_in_script "$log")" >"$work/sign-in.log" 2>&1 || {
  cat "$work/sign-in.log" >&2
  echo "locked-quit.sh: the sign-in failed" >&2
  exit 1
}
db=$(find "$home" -name quvela.db | head -n 1)
[ -n "$db" ] || { echo "locked-quit.sh: no database after the sign-in" >&2; exit 1; }
journal=$db.pending

# The other process: a write transaction held until $work/release appears (ten minutes
# at most).
python3 - "$db" "$work" <<'EOF' &
import os, sqlite3, sys, time
db, work = sys.argv[1], sys.argv[2]
c = sqlite3.connect(db, isolation_level=None, timeout=30)
c.execute("PRAGMA journal_mode=WAL")
c.execute("BEGIN IMMEDIATE")
c.execute("CREATE TABLE IF NOT EXISTS held (x INTEGER)")
open(os.path.join(work, "held"), "w").close()
deadline = time.time() + 600
while not os.path.exists(os.path.join(work, "release")) and time.time() < deadline:
    time.sleep(0.05)
c.execute("COMMIT")
EOF
holder=$!
for _ in $(seq 1 600); do [ -f "$work/held" ] && break; sleep 0.05; done
[ -f "$work/held" ] || { echo "locked-quit.sh: the other process did not take the lock" >&2; exit 1; }

failures=0
fail() { echo "locked-quit.sh: $*"; failures=$((failures + 1)); keep=1; }
road="queue-upload $work/clip.mp4 $work/cover.jpg 锁住时排队"
for how in SIGTERM quit; do
  out=$work/run-$how.log
  if [ "$how" = SIGTERM ]; then
    QUVELA_HOME=$home "$BIN" --headless --script-text "$road
wait 30" >"$out" 2>&1 &
    app=$!
    handlesTerm "$app" || true
    # The signal comes once the upload was queued (the script is in its wait), however
    # long the start took.
    for _ in $(seq 1 1200); do grep -q "step 2: wait" "$out" && break; sleep 0.05; done
    sleep 1
    kill -TERM "$app" 2>/dev/null || true
  else
    QUVELA_HOME=$home "$BIN" --headless --script-text "$road
wait 3
quit" >"$out" 2>&1 &
    app=$!
  fi
  status=0
  wait "$app" || status=$?
  [ "$status" = 0 ] || fail "the end by $how: exit $status; log: $out"
  [ "$(reports "$out")" = 0 ] || fail "the end by $how: sanitizer reports; log: $out"
  grep -q "kept in $journal" "$out" || fail "the end by $how kept nothing for the next start; log: $out"
  [ -f "$journal" ] || fail "no $journal after the end by $how"
done

# The lock goes; the next start applies what was kept and carries the uploads through.
touch "$work/release"
wait "$holder" || true
holder=
sql() { python3 -c 'import sqlite3, sys; print("\n".join(str(r[0]) for r in sqlite3.connect(sys.argv[1]).execute(sys.argv[2])))' "$1" "$2"; }
final_seconds=${FINAL_SECONDS:-300}
QUVELA_HOME=$home "$BIN" --headless --script-text "wait $final_seconds
quit" >"$work/final.log" 2>&1 &
app=$!
until_time=$(($(date +%s) + final_seconds))
queued=0
published=0
while :; do
  queued=$(sql "$db" "SELECT COUNT(*) FROM UploadTaskTab" 2>/dev/null || echo 0)
  published=0
  for uuid in $(sql "$db" "SELECT videoUUID FROM UploadTaskTab" 2>/dev/null); do
    [ "$(sql "$work/world/world.db" "SELECT COUNT(*) FROM videos WHERE upload_uuid = '$uuid'")" = 1 ] &&
      published=$((published + 1))
  done
  [ "$queued" = 2 ] && [ "$published" = 2 ] && break
  kill -0 "$app" 2>/dev/null || break
  [ "$(date +%s)" -lt "$until_time" ] || break
  sleep 1
done
kill -TERM "$app" 2>/dev/null || true
final=0
wait "$app" || final=$?
[ "$final" = 0 ] || fail "the final start: exit $final; log: $work/final.log"
[ "$(reports "$work/final.log")" = 0 ] || fail "the final start: sanitizer reports; log: $work/final.log"
grep -q "kept from the last run applied" "$work/final.log" || fail "the final start applied nothing; log: $work/final.log"
[ ! -e "$journal" ] || fail "$journal is still there after the final start"
[ "$queued" = 2 ] || fail "$queued upload task(s) in the database after the final start, not 2"
[ "$published" = 2 ] || fail "$published of the 2 uploads queued under the lock reached the server"

echo "locked-quit.sh: on $build: $failures failed; uploads queued under the lock 2, in the database $queued, published $published"
[ "$failures" = 0 ]
