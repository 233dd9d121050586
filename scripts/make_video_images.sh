#!/bin/sh
# Draws the video page's own artwork into resources/images with ImageMagick: the heart
# that flies after a like, the guard medals and the strip's more mark, the VIP mark, the
# share button and the share count's mark, the coin of the gift panel and a comment's
# action dots. Plain geometry in the application's colours; run from the repository root
# after changing a drawing:
#   sh scripts/make_video_images.sh
set -e
out=resources/images
mkdir -p "$out"
accent='#ff06d8'

# Heart (53 x 48 pt): an accent heart with a light rim.
convert -size 106x96 xc:none -fill "$accent" -stroke white -strokewidth 4 \
  -draw "path 'M 53,90 C 14,62 6,42 6,28 C 6,14 18,6 30,6 C 41,6 49,13 53,21 C 57,13 65,6 76,6 C 88,6 100,14 100,28 C 100,42 92,62 53,90 Z'" \
  "$out/heart@2x.png"

# Guard medals (10 x 20 pt): a ribbon with a disc, gold, silver-gold and silver.
medal() {
  convert -size 20x40 xc:none -fill "$2" -draw "polygon 4,0 16,0 14,16 6,16" -fill "$1" -stroke white -strokewidth 1.5 \
    -draw "circle 10,26 10,18" -stroke none -fill white -draw "circle 10,26 10,23" "$out/$3@2x.png"
}
medal '#f5b400' "$accent" video_guard_1
medal '#e0a040' '#b36bff' video_guard_2
medal '#b8bcc6' '#6fa8ff' video_guard_3

# More guards (30 pt): three grey dots in a light ring.
convert -size 60x60 xc:none -fill '#f1eff4' -stroke '#d8d4de' -strokewidth 2 -draw "circle 30,30 30,3" -stroke none \
  -fill '#8a8593' -draw "circle 18,30 18,26" -draw "circle 30,30 30,26" -draw "circle 42,30 42,26" \
  "$out/video_guard_more_n@2x.png"

# VIP mark (13 pt): a gold disc with a white V.
convert -size 26x26 xc:none -fill '#f5b400' -stroke white -strokewidth 2 -draw "circle 13,13 13,2" -stroke white \
  -strokewidth 3 -fill none -draw "stroke-linecap round stroke-linejoin round polyline 8,8 13,18 18,8" "$out/vip@2x.png"

# Share (34 pt): an accent arrow leaving a box.
convert -size 68x68 xc:none -fill none -stroke "$accent" -strokewidth 4 \
  -draw "stroke-linejoin round polyline 26,22 16,22 16,54 50,54 50,42" \
  -draw "stroke-linecap round stroke-linejoin round polyline 30,42 52,20" \
  -draw "stroke-linecap round stroke-linejoin round polyline 38,18 54,18 54,34" "$out/video_share@2x.png"

# Coin (12 pt): a gold coin with a rim.
convert -size 24x24 xc:none -fill '#f5b400' -stroke '#d99a00' -strokewidth 2 -draw "circle 12,12 12,2" -fill none \
  -stroke '#ffe08a' -strokewidth 1.5 -draw "circle 12,12 12,6" "$out/gift_coin@2x.png"

# A comment's action (22 x 6 pt): three grey dots in a row.
convert -size 44x12 xc:none -fill '#8a8593' -draw "circle 6,6 6,2" -draw "circle 22,6 22,2" -draw "circle 38,6 38,2" \
  "$out/video_comment_more@2x.png"

# Share count (14 pt): a white arrow leaving a box, as the share button draws it.
convert -size 28x28 xc:none -fill none -stroke white -strokewidth 2.2 \
  -draw "stroke-linejoin round polyline 11,8 5,8 5,23 20,23 20,17" \
  -draw "stroke-linecap round stroke-linejoin round polyline 12,16 23,5" \
  -draw "stroke-linecap round stroke-linejoin round polyline 16,4 24,4 24,12" "$out/video_share_count@2x.png"
