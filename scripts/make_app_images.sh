#!/bin/sh
# Draws the application shell's own artwork into resources/images with ImageMagick: the
# three first-run guide pages and the tab bar icons (normal and selected). Plain
# geometry and text in the application's colours; run from the repository root after
# changing a drawing:  sh scripts/make_app_images.sh
set -e
out=resources/images
mkdir -p "$out"
ink='#2b2138'
accent='#ff06d8'
grey='#8a8593'
font='Noto-Sans-CJK-SC'
bold='Noto-Sans-CJK-SC-Bold'

# ---- guide pages (750 x 1334 pixels, drawn at scale 1 and filled to the screen) ------
# guide <file> <top colour> <bottom colour> <title> <subtitle> <page> <mark drawing>
guide() {
  convert -size 750x1334 gradient:"$2"-"$3" \
    -fill 'rgba(255,255,255,0.10)' -draw "circle 640,210 640,40" -draw "circle 90,1120 90,960" \
    -fill 'rgba(255,255,255,0.16)' -draw "$8" \
    -fill white -stroke none -font "$bold" -pointsize 64 -gravity north -annotate +0+780 "$4" \
    -fill 'rgba(255,255,255,0.82)' -font "$font" -pointsize 32 -gravity north -annotate +0+880 "$5" \
    -gravity northwest \
    -fill "$( [ "$6" = 1 ] && echo white || echo 'rgba(255,255,255,0.4)')" -draw "circle 335,1210 335,1199" \
    -fill "$( [ "$6" = 2 ] && echo white || echo 'rgba(255,255,255,0.4)')" -draw "circle 375,1210 375,1199" \
    -fill "$( [ "$6" = 3 ] && echo white || echo 'rgba(255,255,255,0.4)')" -draw "circle 415,1210 415,1199" \
    "$1"
}
# Page 1: a camera.
guide "$out/SPANISH1.png" '#3a2452' '#8e2f8c' '拍下精彩瞬间' '滤镜、美颜、音乐，一键成片' 1 \
  "roundrectangle 225,380 525,600 36,36"
convert "$out/SPANISH1.png" -fill none -stroke white -strokewidth 14 \
  -draw "roundrectangle 225,380 525,600 36,36" -draw "circle 375,490 375,425" \
  -fill white -stroke none -draw "roundrectangle 300,340 420,390 14,14" -draw "circle 375,490 375,455" \
  "$out/SPANISH1.png"
# Page 2: a play button in a card.
guide "$out/SPANISH2.png" '#4a1f63' '#d1237f' '分享你的生活' '热门、同城、关注，发现有趣的人' 2 \
  "roundrectangle 215,330 535,650 48,48"
convert "$out/SPANISH2.png" -fill none -stroke white -strokewidth 14 \
  -draw "roundrectangle 215,330 535,650 48,48" \
  -fill white -stroke none -draw "polygon 340,420 340,560 460,490" \
  "$out/SPANISH2.png"
# Page 3: a heart and the start button.
guide "$out/SPANISH3.png" '#5a1a6e' '#ff06d8' '收获更多喜欢' '送礼物、上榜单，为喜欢的作者打call' 3 \
  "circle 375,490 375,330"
convert "$out/SPANISH3.png" -fill white -stroke none \
  -draw "circle 325,455 325,400" -draw "circle 425,455 425,400" -draw "polygon 274,475 476,475 375,590" \
  -fill none -stroke white -strokewidth 4 -draw "roundrectangle 235,1000 515,1080 40,40" \
  -stroke none -fill white -font "$bold" -pointsize 34 -gravity north -annotate +0+1018 '立即体验' \
  "$out/SPANISH3.png"

# ---- tab bar icons (24 pt, 48 pixels at scale 2) ----------------------------------
# Square: four rounded tiles.
tab_square() { # file colour
  convert -size 48x48 xc:none -fill none -stroke "$2" -strokewidth 3.5 \
    -draw "roundrectangle 6,6 21,21 4,4" -draw "roundrectangle 27,6 42,21 4,4" \
    -draw "roundrectangle 6,27 21,42 4,4" -draw "roundrectangle 27,27 42,42 4,4" "$1"
}
# Rank lists: three bars of a podium.
tab_rank() {
  convert -size 48x48 xc:none -fill none -stroke "$2" -strokewidth 3.5 \
    -draw "roundrectangle 5,22 17,42 3,3" -draw "roundrectangle 18,8 30,42 3,3" -draw "roundrectangle 31,28 43,42 3,3" "$1"
}
# Messages: a speech bubble with three dots.
tab_message() {
  convert -size 48x48 xc:none -fill none -stroke "$2" -strokewidth 3.5 \
    -draw "roundrectangle 5,8 43,34 8,8" -draw "polyline 14,34 12,43 23,34" \
    -fill "$2" -stroke none -draw "circle 15,21 15,18.5" -draw "circle 24,21 24,18.5" -draw "circle 33,21 33,18.5" "$1"
}
# Mine: head and shoulders.
tab_mine() {
  convert -size 48x48 xc:none -fill none -stroke "$2" -strokewidth 3.5 \
    -draw "circle 24,16 24,7" -draw "arc 7,28 41,58 180,360" "$1"
}
for draw in tab_square tab_rank tab_message tab_mine; do
  $draw "$out/${draw}@2x.png" "$grey"
  $draw "$out/${draw}_s@2x.png" "$accent"
done
# Camera (40 pt): a round accent disc with a white camera.
camera() { # file disc
  convert -size 80x80 xc:none -fill "$2" -draw "circle 40,40 40,2" \
    -fill none -stroke white -strokewidth 4 -draw "roundrectangle 22,28 58,54 6,6" -draw "circle 40,41 40,33" \
    -fill white -stroke none -draw "roundrectangle 33,23 47,29 2,2" "$1"
}
camera "$out/tab_camera@2x.png" "$accent"
camera "$out/tab_camera_s@2x.png" '#d600b4'
