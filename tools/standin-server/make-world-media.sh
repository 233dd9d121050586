#!/usr/bin/env bash
# Generates the stand-in world's clips with the ffmpeg command line: ten short H.264/AAC
# videos of 540x960 (clip-01.mp4 ... clip-10.mp4), each with its own moving picture, its
# title drawn in and a tone of its own, with the index at the front of the file so that
# a player can start before the end has arrived. The world's videos reuse them.
#
#   make-world-media.sh OUTPUT_DIR
set -euo pipefail

out=${1:?usage: make-world-media.sh OUTPUT_DIR}
mkdir -p "$out"

# A font with Chinese glyphs (the project installs Noto CJK).
font=$(fc-match -f '%{file}' 'Noto Sans CJK SC:style=Bold' 2>/dev/null || true)
if [ -z "$font" ] || [ ! -f "$font" ]; then
  font=$(fc-list ':lang=zh' file 2>/dev/null | head -n 1 | cut -d: -f1 || true)
fi
if [ -z "$font" ] || [ ! -f "$font" ]; then
  font=$(find /usr/share/fonts -name 'NotoSansCJK*' 2>/dev/null | sort | head -n 1 || true)
fi
if [ -z "$font" ] || [ ! -f "$font" ]; then
  echo "make-world-media.sh: no font with Chinese glyphs (install fonts-noto-cjk)" >&2
  exit 1
fi

seconds=3
size=540x960

# index | source filter | extra filter | title | tone (Hz)
clips=(
  "01|testsrc2=size=270x480:rate=24|scale=540:960|城市夜景|440"
  "02|mandelbrot=size=270x480:rate=24:start_scale=2.5|scale=540:960|星空漫游|494"
  "03|life=size=135x240:rate=24:mold=10:life_color=#ff77aa:death_color=#220033|scale=540:960:flags=neighbor|细胞派对|523"
  "04|cellauto=size=135x240:rate=24:rule=18:random_fill_ratio=0.5|scale=540:960:flags=neighbor,negate|像素雨|587"
  "05|gradients=size=270x480:rate=24:speed=0.05:seed=5|scale=540:960|彩虹渐变|659"
  "06|sierpinski=size=270x480:rate=24:type=carpet|scale=540:960,hue=h=t*60|几何之美|698"
  "07|smptehdbars=size=270x480:rate=24|scale=540:960,hue=h=t*90:s=1.5|复古电视|784"
  "08|gradients=size=270x480:rate=24:speed=0.08:seed=42:c0=orange:c1=purple|scale=540:960|晚霞|880"
  "09|testsrc=size=270x480:rate=24|scale=540:960,hue=h=t*45|数字时钟|988"
  "10|mandelbrot=size=270x480:rate=24:start_scale=0.8:start_x=-0.75|scale=540:960,hue=h=180|海底世界|392"
)

for entry in "${clips[@]}"; do
  IFS='|' read -r index source extra title tone <<<"$entry"
  target="$out/clip-$index.mp4"
  draw="drawtext=fontfile='$font':text='$title':fontsize=64:fontcolor=white:borderw=4:bordercolor=black@0.6:x=(w-text_w)/2:y=h*0.42"
  tag="drawtext=fontfile='$font':text='Quvela · $index':fontsize=30:fontcolor=white@0.85:x=(w-text_w)/2+sin(t*2)*120:y=h*0.85"
  ffmpeg -nostdin -loglevel error -y -filter_threads 1 \
    -f lavfi -i "$source" \
    -f lavfi -i "sine=frequency=$tone:sample_rate=44100,volume=0.2" \
    -t "$seconds" -vf "$extra,format=yuv420p,$draw,$tag" -s "$size" \
    -c:v libx264 -preset superfast -threads 1 -crf 32 -g 48 -pix_fmt yuv420p \
    -c:a aac -b:a 64k -ac 2 -shortest -movflags +faststart "$target.tmp.mp4"
  mv "$target.tmp.mp4" "$target"
done
