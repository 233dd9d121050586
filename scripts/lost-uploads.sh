#!/usr/bin/env bash
# Times the start that tells the user about lost uploads.
#
#   scripts/lost-uploads.sh [--build DIR] [--before BIN] [--records N] [--bytes B] [--rounds R]
#                           [--window] [--letter L]
#
# Against a stand-in server of its own, one data root is signed in as the world's demo
# account; then N upload records (default 10) whose clips are gone and whose descriptions
# hold B bytes (default 60000) are put into Library/quveladb/uploadtasks/, as a damaged
# database leaves a user's uploads. Each round copies that root afresh and starts the
# application headless (pinned to one CPU with taskset when TASKSET_CPU is set) with a
# script that runs it for 3 s (the alert comes and is drawn meanwhile), writes a snapshot
# and quits, and takes the wall time of the whole start; the same start on a root without
# records is the reference. --before BIN times another build's application alike in the
# same rounds (interleaved). --window starts them in a window on $DISPLAY (an Xvfb, say),
# where every frame is drawn, instead of headless. The descriptions repeat the letter L
# (default 长; "x" makes each one unbroken word). Prints the median of each.
#
# DIR is a build folder holding app/quvela and tools/quvela-standin (default build/rel).
# KEEP=1 keeps the work folder (roots, logs, the last snapshot).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/rel
before=
records=10
bytes=60000
rounds=3
mode=--headless
letter=长
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --before) before=${2:?}; shift 2 ;;
    --records) records=${2:?}; shift 2 ;;
    --bytes) bytes=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --window) mode=; shift ;;
    --letter) letter=${2:?}; shift 2 ;;
    *) echo "lost-uploads.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
. scripts/standin-resources.sh
standin_binaries "$build" lost-uploads.sh

work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
log=$work/standin.log
cleanup() {
  standin_stop
  if [ -n "${KEEP:-}" ]; then echo "lost-uploads.sh: the work folder is kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
standin_start "$STANDIN" "$port" "$work/world" "$log" || { echo "lost-uploads.sh: the stand-in did not start" >&2; exit 1; }
standin_resources "$work/res" "$port"
export QUVELA_RESOURCES=$work/res

signed=$work/signed
QUVELA_HOME=$signed "$BIN" --headless --script-text "$(demo_sign_in_script "$log")" >"$work/sign-in.log" 2>&1 || {
  cat "$work/sign-in.log" >&2
  echo "lost-uploads.sh: the sign-in failed" >&2
  exit 1
}
lost=$work/lost
cp -a "$signed" "$lost"
python3 - "$lost" "$work/run" "$records" "$bytes" "$letter" <<'EOF'
import json, os, sys
# The records name the clips where each start's copy of the root will be.
home, run, count, size, letter = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
folder = os.path.join(home, "Library/quveladb/uploadtasks")
os.makedirs(folder, exist_ok=True)
for i in range(count):
    uuid = "LOST-%04d" % i
    text = "第%d个" % (i + 1) + letter * (size // len(letter.encode()))
    record = {"videoUUID": uuid, "userId": "x", "publishStep": 2003, "publishState": 1004,
              "videoPath": os.path.join(run, "Library/quvelaimage/%s.mov" % uuid),
              "shareContent": text, "shareTitle": "x:" + text[:20], "publishTime": "2024-05-01 10:00:00"}
    with open(os.path.join(folder, uuid + ".json"), "w") as f:
        json.dump(record, f, ensure_ascii=False)
EOF

# One start on a copy of ROOT with BINARY: its wall time in seconds.
start_once() {
  local binary=$1 root=$2 script=$3 home=$work/run
  rm -rf "$home"
  cp -a "$root" "$home"
  /usr/bin/time -f "%e" -o "$work/time" ${TASKSET_CPU:+taskset -c "$TASKSET_CPU"} env QUVELA_HOME="$home" \
      "$binary" $mode --script-text "$script" >"$work/run.log" 2>&1 || {
    tail -n 5 "$work/run.log" | cut -c 1-300 >&2
    echo "lost-uploads.sh: a start of $binary failed" >&2
    exit 1
  }
  tail -n 1 "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

script="wait 3; snapshot $work/shown.png; quit"
: >"$work/reference"; : >"$work/now"; : >"$work/before"
for _ in $(seq 1 "$rounds"); do
  start_once "$BIN" "$signed" "$script" >>"$work/reference"
  start_once "$BIN" "$lost" "$script" >>"$work/now"
  [ -z "$before" ] || start_once "$before" "$lost" "$script" >>"$work/before"
done
echo "start without records (reference): $(median <"$work/reference") s"
echo "start telling $records lost uploads of $bytes-byte descriptions, $BIN: $(median <"$work/now") s"
[ -z "$before" ] || echo "the same, $before: $(median <"$work/before") s"
