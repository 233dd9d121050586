#!/usr/bin/env bash
# The main thread's longest stretch at the tap on 发布 beside a disk that is writing: the
# release application in a window, the stand-in's demo account signed in on a fresh data
# root whose videos folder holds only CLIP; the camera's album button, the clip, the edit
# screen's 下一步 (the export), the cover page's 下一步, and on the publish screen, while
# another process writes a big file on the same disk and syncs it every 256 MB, the tap on
# 发布 until the list of the user's videos shows. The script step `stretches` (a probe's
# stamps on the main loop) gives the longest stretch from four seconds before the tap to the
# list; the goal: none over 50 ms.
#
#   DISPLAY=:N scripts/publish-tap.sh CLIP [ROUNDS]     (ROUNDS: 3 by default)
#
# Prints one line per run and, at the end, the medians. BUILD_DIR chooses the build
# (default build/run, as scripts/run.sh makes it); BEFORE_BIN=path/to/quvela runs each
# round also with another build, just before this build's (in turns, the same disk writer).
# CPUS pins the application (`CPUS=6,7`); the writer and the stand-in run unpinned. The
# writer's file (2 GB at most, written over from its start again) lies in a folder of the
# data root's disk and goes with the run.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/publish-tap.sh CLIP [ROUNDS]" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "publish-tap.sh: it needs a DISPLAY (an X server, Xvfb too)" >&2; exit 2; }
clip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rounds=${2:-3}
cd "$(dirname "$0")/.."
. scripts/standin-resources.sh
standin_binaries "${BUILD_DIR:-build/run}" publish-tap.sh

work=$(mktemp -d)
running="" writer=""
trap 'standin_end "$writer" "$running"; rm -rf "$work"' EXIT
standin_serve "$work" publish-tap.sh
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")

# write_disk FILE: writes FILE 8 MB at a time, syncing every 256 MB, over from its start at
# 2 GB, until killed (a small file's sync beside it waits some 200 ms here, 2 ms without it).
write_disk() {
  exec python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o600)
block = os.urandom(8 << 20)
written = 0
while True:
    os.write(fd, block)
    written += len(block)
    if written % (256 << 20) == 0:
        os.fsync(fd)
    if written >= (2 << 30):
        os.lseek(fd, 0, os.SEEK_SET)
        written = 0
' "$1"
}

# run LABEL APP: prints the longest stretch at the tap.
run() {
  local label=$1 app=$2 root status=0 name
  name=$(basename "$clip")
  root=$(mktemp -d "$work/root.XXXX")
  clip_root "$root" "$clip"
  (cd "$root" && QUVELA_RESOURCES="$work/res" QUVELA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
     exec "${pin[@]}" "$app" --script-text "$(demo_sign_in_script "$work/standin.log")
$(album_clip_script "$name")
settle 3
tap 下一步                           # the export
wait-for-text 选择封面 120
settle 3
tap 下一步
wait-for-text 发布视频 30
settle 3
stretches                           # the probe starts, and with it the disk writer
wait 4
tap 发布
wait-for-text 正在处理视频中，请稍后返回查看 30
stretches
quit") >"$root/app.log" 2>&1 &
  running=$!
  for _ in $(seq 1 3000); do
    grep -q "^main-thread stretches: the probe runs" "$root/app.log" 2>/dev/null && break
    kill -0 "$running" 2>/dev/null || break
    sleep 0.1
  done
  mkdir -p "$root/data/disk"
  write_disk "$root/data/disk/big" &
  writer=$!
  wait "$running" || status=$?
  running=""
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  writer=""
  local longest
  longest=$(sed -n 's/^main-thread stretches in [0-9.]* s: the longest \([0-9.]*\) ms.*/\1/p' "$root/app.log" | tail -n 1)
  printf '%-7s %s ms  %s\n' "$label" "${longest:-?}" \
    "$([ "$status" = 0 ] && echo "steps passed" || echo "status $status, see $root/app.log")"
  [ -n "$longest" ] && echo "$label $longest" >>"$work/figures"
  [ "$status" = 0 ] && rm -rf "$root"
  return 0
}

for _ in $(seq 1 "$rounds"); do
  [ -n "${BEFORE_BIN:-}" ] && run before "$BEFORE_BIN"
  run after "$BIN"
done
[ -f "$work/figures" ] && for label in before after; do
  grep "^$label " "$work/figures" | awk '{print $2}' | sort -n |
    awk -v l="$label" '{ v[NR] = $1 } END { if (NR) printf "%-7s median %s ms of %d runs (%s to %s)\n", l, v[int((NR + 1) / 2)], NR, v[1], v[NR] }'
done
exit 0
