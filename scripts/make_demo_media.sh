#!/usr/bin/env bash
# Makes the demo's songs, pictures and clip, all of the project's own making: the songs
# are tunes played by FFmpeg's tone sources (aevalsrc), the pictures are drawn pixel by
# pixel here (Python's standard library), the clip is FFmpeg's gradient source.
#
#   scripts/make_demo_media.sh OUT_DIR
#
# writes OUT_DIR/MusicLibrary/*.m4a and OUT_DIR/PhotoAlbum/*.png, *.mp4 (what run.sh
# puts into a new data root's music library and photo album). Nothing is downloaded.
set -euo pipefail
out=${1:?usage: make_demo_media.sh OUT_DIR}
mkdir -p "$out/MusicLibrary" "$out/PhotoAlbum"

# A tune: notes (Hz, 0 for a rest) of `beat` seconds each, a soft sine with a decay per note.
tune() {
  local file=$1 beat=$2 expr notes count
  shift 2
  notes=("$@")
  count=${#notes[@]}
  # f(t): the note of the beat t falls in, chosen by nested if()s.
  expr=0
  local i
  for ((i = count - 1; i >= 0; i--)); do
    expr="if(lt(mod(t\,$count*$beat)\,$(( i + 1 ))*$beat)\,${notes[i]}\,$expr)"
  done
  local env="exp(-3*mod(t\,$beat))"
  ffmpeg -loglevel error -y -f lavfi \
    -i "aevalsrc=0.35*$env*sin(2*PI*($expr)*t)+0.12*$env*sin(4*PI*($expr)*t):s=44100:d=24" \
    -c:a aac -b:a 96k "$out/MusicLibrary/$file.tmp.m4a"
  mv "$out/MusicLibrary/$file.tmp.m4a" "$out/MusicLibrary/$file"
}
tune "晨光.m4a" 0.4 523 659 784 659 587 698 880 698 523 659 784 1047 784 659 587 523
tune "海边的风.m4a" 0.5 392 440 494 587 494 440 392 0 330 392 440 392 330 294 330 0
tune "小步舞.m4a" 0.3 659 587 523 587 659 659 659 0 587 587 587 0 659 784 784 0

# The pictures: a sunset over the sea, hills under a night sky, a field of flowers.
python3 - "$out/PhotoAlbum" "$(dirname "$0")" <<'PY'
import math, os, sys

out = sys.argv[1]
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from make_demo_images import mix, png

W, H = 480, 640

def sunset(x, y):
    horizon = H * 0.6
    sun = math.hypot(x - W * 0.5, y - horizon + 40)
    if y < horizon:
        c = mix((40, 60, 140), (250, 150, 80), y / horizon)
        if sun < 60:
            c = mix((255, 230, 140), c, sun / 60)
        return c
    wave = math.sin(x / 14 + y / 5) * 0.5 + 0.5
    c = mix((30, 70, 130), (10, 30, 70), (y - horizon) / (H - horizon))
    if abs(x - W * 0.5) < 70 - (y - horizon) * 0.2 and wave > 0.6:
        c = mix(c, (250, 190, 110), 0.7)
    return c

def hills(x, y):
    ridge1 = H * 0.55 + math.sin(x / 60) * 40
    ridge2 = H * 0.7 + math.sin(x / 45 + 2) * 30
    if y > ridge2:
        return mix((30, 60, 40), (15, 30, 20), (y - ridge2) / (H - ridge2 + 1))
    if y > ridge1:
        return (45, 80, 70)
    c = mix((8, 12, 40), (50, 60, 120), y / ridge1)
    if (x * 7919 + y * 104729) % 997 == 0:
        c = (240, 240, 255)
    if math.hypot(x - W * 0.75, y - H * 0.18) < 28:
        c = (240, 235, 200)
    return c

def flowers(x, y):
    if y < H * 0.35:
        return mix((120, 190, 240), (200, 230, 250), y / (H * 0.35))
    c = mix((90, 160, 60), (40, 100, 30), (y - H * 0.35) / (H * 0.65))
    cx, cy = (x // 40) * 40 + 20, (y // 40) * 40 + 20
    r = math.hypot(x - cx, y - cy)
    if r < 9:
        palette = [(240, 90, 120), (250, 210, 60), (250, 250, 250), (180, 110, 230)]
        c = palette[(x // 40 + y // 40 * 3) % 4]
        if r < 3:
            c = (250, 200, 40)
    return c

png(os.path.join(out, "海上日落.png"), W, H, sunset)
png(os.path.join(out, "夜空下的山.png"), W, H, hills)
png(os.path.join(out, "花田.png"), W, H, flowers)
PY

# A clip for the camera's album: six seconds of moving gradients with a tune.
ffmpeg -loglevel error -y -f lavfi -i "gradients=s=540x960:c0=3aa0e8:c1=f7b267:speed=0.02:d=6:r=25" \
  -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)*exp(-2*mod(t\,0.5)):s=44100:d=6" \
  -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac -b:a 96k -shortest -movflags +faststart \
  "$out/PhotoAlbum/demo.tmp.mp4"
mv "$out/PhotoAlbum/demo.tmp.mp4" "$out/PhotoAlbum/渐变.mp4"
