#!/bin/sh
# Draws the camera screens' own artwork into resources/images with ImageMagick: the
# record, pause and complete buttons, close, camera switch and torch, the album
# placeholder, the focus target, the look row's choice mark and the five look pictures
# (one drawn portrait shown plain, smoothed, whitened, grey and as a sketch). Plain
# geometry in the application's colours; run from the repository root after changing a
# drawing:  sh scripts/make_camera_images.sh
set -e
out=resources/images
mkdir -p "$out"
accent='#ff06d8'
yellow='#ffd21f'

# Close (44 pt): a white cross.
convert -size 88x88 xc:none -stroke white -strokewidth 6 \
  -draw "stroke-linecap round line 30,30 58,58" -draw "stroke-linecap round line 58,30 30,58" \
  "$out/camera_close@2x.png"

# Camera switch (44 pt): a camera body with a turning arrow inside.
convert -size 88x88 xc:none -fill none -stroke white -strokewidth 4 \
  -draw "roundrectangle 16,28 72,66 6,6" -draw "polyline 34,28 38,20 50,20 54,28" \
  -draw "arc 32,35 56,59 200,340" -draw "arc 32,35 56,59 20,160" \
  -fill white -stroke none -draw "polygon 55,40 59,49 50,47" -draw "polygon 33,54 29,45 38,47" \
  "$out/camera_switch@2x.png"

# Torch (44 pt): a lightning bolt, white when off, yellow when on.
bolt() {
  convert -size 88x88 xc:none -fill "$1" -stroke none \
    -draw "polygon 50,16 28,48 42,48 36,72 60,38 46,38 54,16" "$2"
}
bolt white "$out/camera_torch@2x.png"
bolt "$yellow" "$out/camera_torch_s@2x.png"

# Record (80 pt): a white ring round an accent disc; recording: a white ring round an
# accent rounded square.
convert -size 160x160 xc:none -fill none -stroke white -strokewidth 8 -draw "circle 80,80 80,10" \
  -stroke none -fill "$accent" -draw "circle 80,80 80,22" "$out/camera_record@2x.png"
convert -size 160x160 xc:none -fill none -stroke white -strokewidth 8 -draw "circle 80,80 80,10" \
  -stroke none -fill "$accent" -draw "roundrectangle 54,54 106,106 10,10" "$out/camera_recording@2x.png"

# The recorder screen's start and pause (80 pt), the turning ring (90 pt) and the disc
# behind the button (66 pt).
convert -size 160x160 xc:none -fill white -draw "circle 80,80 80,16" \
  -fill '#ff3b4a' -draw "circle 80,80 80,30" "$out/camera_start@2x.png"
convert -size 160x160 xc:none -fill white -draw "circle 80,80 80,16" \
  -fill '#ff3b4a' -draw "roundrectangle 58,52 74,108 4,4" -draw "roundrectangle 86,52 102,108 4,4" \
  "$out/camera_pause@2x.png"
convert -size 180x180 xc:none -fill none -stroke "$accent" -strokewidth 6 \
  -draw "stroke-dasharray 24 14 circle 90,90 90,6" "$out/camera_ring@2x.png"
convert -size 132x132 xc:none -fill '#ffffff55' -draw "circle 66,66 66,2" "$out/camera_disc@2x.png"

# Complete (52 pt): an accent disc with a white tick.
convert -size 104x104 xc:none -fill "$accent" -draw "circle 52,52 52,4" -fill none -stroke white -strokewidth 8 \
  -draw "stroke-linecap round stroke-linejoin round polyline 30,54 45,69 74,38" "$out/camera_complete@2x.png"

# Album placeholder (52 pt): a mountain and a sun on grey.
convert -size 104x104 xc:'#5d5866' -fill '#8f899a' -draw "polygon 10,86 40,46 62,72 74,60 96,86" \
  -fill "$yellow" -draw "circle 74,30 74,20" "$out/camera_album@2x.png"

# Choice mark (18 pt): an accent disc with a white tick.
convert -size 36x36 xc:none -fill "$accent" -stroke white -strokewidth 2 -draw "circle 18,18 18,2" -fill none \
  -strokewidth 3.5 -draw "stroke-linecap round stroke-linejoin round polyline 10,19 16,25 27,12" \
  "$out/camera_filter_choise@2x.png"

# Focus target: a yellow square with ticks (70 pt) and a yellow dot (20 pt).
convert -size 140x140 xc:none -fill none -stroke "$yellow" -strokewidth 3 -draw "rectangle 4,4 136,136" \
  -draw "line 70,4 70,16" -draw "line 70,124 70,136" -draw "line 4,70 16,70" -draw "line 124,70 136,70" \
  "$out/camera_focusing_border@2x.png"
convert -size 40x40 xc:none -fill none -stroke "$yellow" -strokewidth 3 -draw "circle 20,20 20,6" \
  "$out/camera_focusing_center@2x.png"

# The looks (60 x 70 pt): one portrait, then each look's treatment of it.
portrait=$(mktemp --suffix=.png)
convert -size 120x140 xc:'#5a86a8' -fill '#7fb3d5' -draw "rectangle 0,0 120,40" \
  -fill '#3a2a22' -draw "ellipse 60,62 34,40 0,360" \
  -fill '#e8b48f' -draw "ellipse 60,70 27,33 0,360" \
  -fill '#d99a78' -draw "ellipse 44,82 6,4 0,360" -draw "ellipse 76,82 6,4 0,360" \
  -fill '#2b2138' -draw "circle 49,66 49,63" -draw "circle 71,66 71,63" \
  -fill none -stroke '#b0554a' -strokewidth 2 -draw "arc 50,80 70,92 20,160" -stroke none \
  -fill '#c65a8a' -draw "rectangle 18,118 102,140" -draw "ellipse 60,118 42,14 180,360" \
  "$portrait"
convert "$portrait" -colorspace Gray -edge 1 -threshold 12% -negate -colorspace sRGB "$out/素描@2x.png"
convert "$portrait" -attenuate 0.4 +noise Gaussian "$portrait"
cp "$portrait" "$out/正常@2x.png"
convert "$portrait" -blur 0x1.6 -modulate 112,110 "$out/美颜@2x.png"
convert "$portrait" -blur 0x1.2 -evaluate add 10% "$out/美白@2x.png"
convert "$portrait" -blur 0x1.4 -colorspace Gray -colorspace sRGB "$out/黑白@2x.png"
rm -f "$portrait"
