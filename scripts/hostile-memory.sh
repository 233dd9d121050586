#!/usr/bin/env bash
# Runs the release application headless against a stand-in server whose every cover and
# avatar, or every clip, is a hostile file, and measures the peak resident memory of
# each run with /usr/bin/time -v (the goal: under 400 MB) and, after the road's rest, its
# resident memory (the goal: under 200 MB). The files, made here:
#
#   plain               nothing hostile: the figures to compare with
#   declares-32000.jpg  a JPEG of a few hundred bytes whose header says 32000x32000
#   huge-30000.png      a PNG of 30000x30000, one bit per pixel (about 110 KB)
#   flat-4096.png       a PNG of 4096x4096, one bit per pixel (about 7 KB): within the
#                       pixel budget, 64 MB once decoded
#   scans-4096.jpg      a baseline JPEG of 4096x4096 whose three full-size components
#                       come in scans of their own (as `cjpeg -sample 1x1 -scans` writes
#                       it; about 200 KB): libjpeg keeps its 96 MB of coefficients while it
#                       decodes, whatever the scale
#   huge-8192.mp4       an H.264 stream of 8192x8192 (12 grey pictures in 3 s)
#   uhd.mp4             a 3840x2160 clip of 4 s at 30 fps: the largest that plays
#   cut.mp4             a 540x960 clip cut in the middle of its pictures
#   garbage.mp4         64 KB of random bytes
#
# The pictures stand as every cover and avatar, the clips as every clip of the world.
# Each case runs four times, each a process of its own on a fresh stand-in world:
#   landing        the signed-out landing (covers of the hot videos), on a new data root
#   landing-again  the landing again on the same data root (what the disk cache kept)
#   square         the demo account signed in, on the square
#   video          a video opened from the square (its first-run tutorial closed)
# and, for the pictures, a fifth:
#   road           the demo account signed in; the square's hot list paged down and back,
#                  the latest list paged down, a video page and back, the rank tab, the
#                  hot list again
#                  (some hundred different picture addresses), then 15 s idle: "idle" is
#                  the resident memory 14 s into that rest
# and one more that is run only when SCENES names it:
#   scroll         the demo account signed in; 40 fast swipes down the square's hot list
#                  (new pages come as it nears the end), then the time until every image
#                  view on screen shows its picture ("pictures in", the script's
#                  wait-for-pictures) and the most threads the process had at once
#
#   scripts/hostile-memory.sh [OUT_DIR] [CASE...]    (default OUT_DIR: hostile-memory)
#
# OUT_DIR gets a snapshot of each run's last screen, its log and the table memory.txt
# (peak memory, the road's idle memory, how many picture addresses the run fetched, the
# most threads at once and, for the scroll, how long the pictures on screen took).
# BUILD_DIR chooses the build (default build/run, as scripts/run.sh makes it);
# NO_BUILD=1 uses it as it is. MEM_CAP_MB caps each run's address space (default 8192)
# so that a run gone wrong cannot take the machine's memory: it then ends with
# std::bad_alloc. SCENES chooses the runs (default "landing landing-again square video
# road"). BEFORE_BIN=path/to/quvela runs each also with another build of the application
# (say the main branch's), on the same worlds, just before this build's. Run it pinned, e.g. `taskset -c 2-7 scripts/hostile-memory.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-hostile-memory}" && cd "${1:-hostile-memory}" && pwd)
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(plain declares-32000.jpg huge-30000.png flat-4096.png scans-4096.jpg huge-8192.mp4 uhd.mp4
  cut.mp4 garbage.mp4)

BUILD_DIR=${BUILD_DIR:-build/run}
if [ "${NO_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target quvela quvela-standin -j "${JOBS:-4}" >/dev/null
fi
BIN=$PWD/$BUILD_DIR/app/quvela
STANDIN=$PWD/$BUILD_DIR/tools/quvela-standin
media_dir=$(find "$PWD/$BUILD_DIR" -name 'clip-01.mp4' -printf '%h\n' | head -n 1)
[ -n "$media_dir" ] || { echo "hostile-memory.sh: the stand-in's clips are not built" >&2; exit 1; }
cap_kb=$(( ${MEM_CAP_MB:-8192} * 1024 ))

work=$(mktemp -d)
server=""
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; server=""; fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# ---- the hostile files ------------------------------------------------------------------
files=$work/files
mkdir -p "$files"
ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
ff -f lavfi -i "color=c=gray:size=16x16" -frames:v 1 "$files/small.jpg"
ff -f lavfi -i "color=c=gray:size=8192x8192:rate=4:duration=3" -c:v libx264 -preset ultrafast \
   -pix_fmt yuv420p -x264-params log=-1 -movflags +faststart "$files/huge-8192.mp4"
ff -f lavfi -i "testsrc=size=3840x2160:rate=30:duration=4" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -x264-params log=-1 -movflags +faststart "$files/uhd.mp4"
ff -f lavfi -i "testsrc=size=540x960:rate=30:duration=4" -f lavfi -i "sine=frequency=440:duration=4" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params log=-1 -c:a aac -shortest \
   -movflags +faststart "$files/whole.mp4"
python3 - "$files" <<'EOF'
import os, random, struct, sys, zlib
folder = sys.argv[1]
# The JPEG's frame header (SOF0: marker, length, precision, height, width) says 32000x32000.
jpeg = bytearray(open(os.path.join(folder, 'small.jpg'), 'rb').read())
sof = jpeg.index(b'\xff\xc0')
jpeg[sof + 5:sof + 9] = struct.pack('>HH', 32000, 32000)
open(os.path.join(folder, 'declares-32000.jpg'), 'wb').write(jpeg)
# A black PNG of 30000x30000, one bit per pixel.
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
side = 30000
z = zlib.compressobj(9)
row = b'\0' * (1 + (side + 7) // 8)
idat = b''.join(z.compress(row) for _ in range(side)) + z.flush()
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 1, 0, 0, 0, 0))
png += chunk(b'IDAT', idat) + chunk(b'IEND', b'')
open(os.path.join(folder, 'huge-30000.png'), 'wb').write(png)
# A striped PNG of 4096x4096, one bit per pixel: the most pixels the budget lets through.
side = 4096
z = zlib.compressobj(9)
row = b'\0' + b'\x55' * (side // 8)
idat = b''.join(z.compress(row) for _ in range(side)) + z.flush()
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 1, 0, 0, 0, 0))
png += chunk(b'IDAT', idat) + chunk(b'IEND', b'')
open(os.path.join(folder, 'flat-4096.png'), 'wb').write(png)
# A grey baseline JPEG of 4096x4096: its components at full size (sampling 1x1), each in a
# scan of its own; every block's coefficients zero, written with Huffman tables of one code.
def segment(marker, data):
    return bytes([0xFF, marker]) + struct.pack('>H', len(data) + 2) + data
one_code = bytes([1] + [0] * 15) + b'\0'  # one code of one bit, for the value 0
jpeg = b'\xff\xd8' + segment(0xDB, b'\0' + b'\1' * 64)
jpeg += segment(0xC0, struct.pack('>BHHB', 8, side, side, 3) + b''.join(bytes([c, 0x11, 0]) for c in (1, 2, 3)))
jpeg += segment(0xC4, b'\x00' + one_code + b'\x10' + one_code)
blocks = b'\0' * ((side // 8) ** 2 * 2 // 8)  # each block: a DC difference of 0, then the end of block
for c in (1, 2, 3):
    jpeg += segment(0xDA, bytes([1, c, 0, 0, 63, 0])) + blocks
open(os.path.join(folder, 'scans-4096.jpg'), 'wb').write(jpeg + b'\xff\xd9')
# A clip cut in the middle of its pictures, and random bytes.
whole = open(os.path.join(folder, 'whole.mp4'), 'rb').read()
open(os.path.join(folder, 'cut.mp4'), 'wb').write(whole[:len(whole) // 2])
random.seed(42)
open(os.path.join(folder, 'garbage.mp4'), 'wb').write(bytes(random.getrandbits(8) for _ in range(64 * 1024)))
EOF

# ---- the stand-in -----------------------------------------------------------------------
port=$((20000 + RANDOM % 20000))
start_server() {  # WORLD MEDIA
  local log=$1/standin.log
  "$STANDIN" --port "$port" --world "$1" --media "$2" --log "$log" >/dev/null &
  server=$!
  for _ in $(seq 1 600); do grep -q "serving every role" "$log" 2>/dev/null && return 0; sleep 0.1; done
  echo "hostile-memory.sh: the stand-in did not start; see $log" >&2
  exit 1
}
# A world made once, copied for every case.
start_server "$work/pristine" "$media_dir"
stop_server
demo_phone=$(sed -n 's#.*demo account (phone / password): \([0-9]*\) / .*#\1#p' "$work/pristine/standin.log" | tail -n 1)
demo_password=$(sed -n 's#.*demo account (phone / password): [0-9]* / ##p' "$work/pristine/standin.log" | tail -n 1)

. scripts/standin-resources.sh
standin_resources "$work/res" "$port"

guide='settle
swipe 320 400 40 400; settle 2
swipe 320 400 40 400; settle 2
tap-at 187 520
settle'
sign_in="tap 手机登录; settle
tap-outlet phoneNumberTextfield; type $demo_phone
tap-outlet passwordTextfield; type $demo_password
tap \"登 录\"
wait-for-text 热门 10; wait 2; settle 3"

# run CASE SCENE HOME STEPS: one process; its peak memory (/usr/bin/time -v) goes to the
# table, with, for a road that ends in "wait 15", its resident memory 14 s into that rest
# (read from /proc while the process waits), and the picture addresses it fetched (the
# image cache's files).
# With BEFORE_BIN, each run is made first with that application (on a data root of its
# own), then with this build's: the rows "before" and "after".
run() {
  case " ${SCENES:-landing landing-again square video road} " in *" $2 "*) ;; *) return 0 ;; esac
  if [ -n "${BEFORE_BIN:-}" ]; then
    run_one before "$BEFORE_BIN" "$1" "$2" "$3-before" "$4"
    run_one after "$BIN" "$@"
  else
    run_one "" "$BIN" "$@"
  fi
}

# run_one LABEL APP CASE SCENE HOME STEPS
run_one() {
  local label=$1 app_bin=$2
  shift 2
  local name=$1-$2${label:+-$label} status=0 app="" idle="" rested="" kb threads=0 now
  (cd "$out" && ulimit -v "$cap_kb" && QUVELA_RESOURCES="$work/res" QUVELA_HOME="$3" \
     exec /usr/bin/time -v -o "$work/time.txt" "$app_bin" --headless --script-text "$4
snapshot $name.png") >"$out/$name.log" 2>&1 &
  local runner=$!
  while kill -0 "$runner" 2>/dev/null; do
    [ -n "$app" ] || app=$(pgrep -P "$runner" 2>/dev/null | head -n 1 || true)
    if [ -n "$app" ]; then
      now=$(sed -n 's/^Threads:[[:space:]]*\([0-9]*\)/\1/p' "/proc/$app/status" 2>/dev/null || true)
      [ -n "$now" ] && [ "$now" -gt "$threads" ] && threads=$now
    fi
    if [ -n "$app" ] && [ -z "$idle" ]; then
      if [ -z "$rested" ] && grep -q "step [0-9]*: wait 15$" "$out/$name.log" 2>/dev/null; then
        rested=$(date +%s%N)
      fi
      if [ -n "$rested" ] && [ $(( ($(date +%s%N) - rested) / 1000000 )) -ge 14000 ]; then
        idle=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$app/status" 2>/dev/null || true)
      fi
    fi
    sleep 0.2
  done
  wait "$runner" || status=$?
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  local note=ok
  [ "$status" = 0 ] || note="exit $status"
  grep -q "bad_alloc" "$out/$name.log" && note="$note, std::bad_alloc"
  local fetched idleText=- came
  fetched=$(find "$3/Library/Caches/images" -type f 2>/dev/null | wc -l)
  [ -n "$idle" ] && idleText=$(( idle / 1024 ))
  came=$(sed -n 's/.*the pictures on screen came in \([0-9.]*\) s.*/\1/p' "$out/$name.log" | tail -n 1)
  [ -n "$came" ] && note="$note, pictures on screen in $came s"
  printf '%-20s %-14s %-7s %8d MB peak %8s MB idle %5d pictures %4d threads  %s\n' "$1" "$2" "$label" \
    $(( ${kb:-0} / 1024 )) "$idleText" "$fetched" "$threads" "$note" | tee -a "$out/memory.txt"
}

: >"$out/memory.txt"
for case in "${cases[@]}"; do
  world=$work/world-$case
  rm -rf "$world"
  cp -a "$work/pristine" "$world"
  media=$media_dir
  case "$case" in
    plain) ;;
    *.jpg|*.png)
      # Every cover and avatar of the world, as the server keeps its drawn pictures.
      for kind in cover avatar; do
        mkdir -p "$world/pictures/$kind"
        table=$([ $kind = cover ] && echo videos || echo users)
        for id in $(sqlite3 "$world/world.db" "SELECT id FROM $table"); do
          ln -f "$files/$case" "$world/pictures/$kind/$id.png"
        done
      done ;;
    *.mp4)
      media=$work/media-$case
      mkdir -p "$media"
      for clip in "$media_dir"/clip-*.mp4; do ln -f "$files/$case" "$media/$(basename "$clip")"; done ;;
    *) echo "hostile-memory.sh: no case $case" >&2; exit 1 ;;
  esac
  start_server "$world" "$media"
  run "$case" landing "$work/home-$case-a" "$guide
wait 3; settle 3"
  run "$case" landing-again "$work/home-$case-a" "settle 3; wait 3; settle 3"
  run "$case" square "$work/home-$case-b" "$guide
$sign_in
wait 3; settle 3"
  run "$case" video "$work/home-$case-b" "settle 3
tap-at 280 360; wait 2
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
wait 3; settle 3"
  case "$case" in
    plain|*.png|*.jpg)
      fast=$(for _ in $(seq 1 40); do echo 'swipe 187 600 187 100 0.1'; done)
      run "$case" scroll "$work/home-$case-d" "$guide
$sign_in
$fast
wait-for-pictures 120" ;;
  esac
  case "$case" in
    plain|*.png|*.jpg)
      down='swipe 187 600 187 100 0.3; wait 1; settle'
      pages=$(for _ in 1 2 3 4 5 6; do echo "$down"; done)
      run "$case" road "$work/home-$case-c" "$guide
$sign_in
$pages
swipe 187 100 187 600 0.3; swipe 187 100 187 600 0.3; swipe 187 100 187 600 0.3; settle
tap 最新; wait 2; settle
$pages
tap 关注; wait 2; settle
tap 热门; wait 1; settle
tap-at 90 300; wait 3
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; settle
back; settle
tap-at 112 645; wait 3; settle
$down
$down
tap-at 37 645; wait 1; settle
$down
wait 15" ;;
  esac
  stop_server
done
echo "peak memory per run: $out/memory.txt"
