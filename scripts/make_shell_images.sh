#!/bin/sh
# Draws the shell's own artwork into resources/images with ImageMagick: bar arrows,
# placeholders, the VIP badge, the share icons, the banner arrows and small marks.
# Everything is plain geometry in the application's colours; run from the repository
# root after changing a drawing:  sh scripts/make_shell_images.sh
set -e
out=resources/images
mkdir -p "$out"
ink='#2b2138'      # titles and dark marks
accent='#ff06d8'   # the accent
grey='#8a8593'

# Back arrows (24 pt): a rounded chevron.
chevron() { # file colour
  convert -size 48x48 xc:none -stroke "$2" -strokewidth 5 -fill none \
    -draw "stroke-linecap round stroke-linejoin round polyline 29,11 16,24 29,37" "$1"
}
chevron "$out/qv_nav_back@2x.png" "$ink"
chevron "$out/qv_nav_back_h@2x.png" '#9b95a3'
chevron "$out/back_n@2x.png" "$ink"
chevron "$out/back_s@2x.png" '#1fb0dc'

# Not-signed-in avatar (80 pt): a head and shoulders on a soft lilac disc.
convert -size 160x160 xc:none -fill '#ece8f1' -draw "circle 80,80 80,0" \
  -fill '#c9c1d4' -draw "circle 80,64 80,36" \
  -draw "ellipse 80,150 50,44 180,360" \
  \( -size 160x160 xc:none -fill white -draw "circle 80,80 80,0" \) -compose DstIn -composite \
  "$out/QVP_weidenglu@2x.png"

# Big placeholder (320 x 180 pt): a picture mark on grey.
convert -size 640x360 xc:'#e4e1e9' -fill none -stroke '#bdb6c8' -strokewidth 8 \
  -draw "roundrectangle 250,120 390,240 14,14" -fill '#bdb6c8' -stroke none \
  -draw "circle 290,160 290,147" -draw "polygon 262,228 312,180 345,212 362,196 380,228" \
  "$out/default_big@2x.png"

# VIP badge (16 pt): a pink disc with a white border and a white V.
convert -size 32x32 xc:none -fill white -draw "circle 16,16 16,0" -fill "$accent" -draw "circle 16,16 16,3" \
  -stroke white -strokewidth 3.5 -fill none -draw "stroke-linecap round stroke-linejoin round polyline 10,11 16,22 22,11" \
  "$out/qv_vip_badge@2x.png"

# Share icons (50 pt): a coloured disc with a simple white sign.
disc() { # file colour draw-commands...
  f=$1; c=$2; shift 2
  convert -size 100x100 xc:none -fill "$c" -draw "circle 50,50 50,1" -fill white -stroke none "$@" "$f"
}
# Chat: two speech bubbles.
disc "$out/share_wx@2x.png" '#3dbb5e' -draw "ellipse 42,44 22,18 0,360" -draw "polygon 28,56 24,68 38,60" \
  -fill '#3dbb5e' -draw "ellipse 62,58 19,15 0,360" -fill white -draw "ellipse 62,58 16,12 0,360" \
  -draw "polygon 72,66 78,76 66,69"
# Timeline: an aperture ring.
disc "$out/share_wxtimeline@2x.png" '#3dbb5e' -fill none -stroke white -strokewidth 7 \
  -draw "circle 50,50 50,27" -strokewidth 5 -draw "line 50,27 62,48" -draw "line 70,56 48,62" -draw "line 36,62 40,38"
# Microblog: an eye-like oval with a dot.
disc "$out/share_weibo@2x.png" '#f0533f' -draw "ellipse 48,54 24,17 0,360" -fill '#f0533f' -draw "circle 45,56 45,48" \
  -fill none -stroke white -strokewidth 4 -draw "arc 58,22 82,46 270,360"
# QQ: a round figure.
disc "$out/share_qq@2x.png" '#3aa5f5' -draw "ellipse 50,46 15,19 0,360" -draw "ellipse 50,70 20,9 0,360" \
  -fill '#3aa5f5' -draw "circle 44,42 44,38" -draw "circle 56,42 56,38"
# QQ Zone: a star.
disc "$out/share_qzone@2x.png" '#f7b52c' \
  -draw "polygon 50,22 57,41 78,41 61,53 67,74 50,61 33,74 39,53 22,41 43,41"
# Copy link: two chain links.
disc "$out/share_copy@2x.png" '#8e84a0' -fill none -stroke white -strokewidth 6 \
  -draw "roundrectangle 24,40 54,60 10,10" -draw "roundrectangle 46,40 76,60 10,10"

# Banner arrows (35 x 60 pt area, the chevron in the middle).
convert -size 36x60 xc:none -stroke 'rgba(0,0,0,0.25)' -strokewidth 7 -fill none \
  -draw "stroke-linecap round stroke-linejoin round polyline 24,16 12,30 24,44" \
  -stroke white -strokewidth 4 -draw "stroke-linecap round stroke-linejoin round polyline 24,16 12,30 24,44" \
  "$out/qv_banner_left@2x.png"
convert "$out/qv_banner_left@2x.png" -flop "$out/qv_banner_right@2x.png"

# Like marks and the "new" mark (plain files at their own size).
convert -size 50x20 xc:none -fill none -stroke "$grey" -strokewidth 2 \
  -draw "path 'M 25,17 C 12,8 14,2 20,3 C 23,3 25,6 25,7 C 25,6 27,3 30,3 C 36,2 38,8 25,17 Z'" "$out/like_no.png"
convert -size 50x20 xc:none -fill "$accent" -stroke "$accent" -strokewidth 2 \
  -draw "path 'M 25,17 C 12,8 14,2 20,3 C 23,3 25,6 25,7 C 25,6 27,3 30,3 C 36,2 38,8 25,17 Z'" "$out/like_yes.png"
convert -size 50x40 xc:none -fill "$accent" -draw "roundrectangle 4,10 46,30 6,6" \
  -fill white -draw "polygon 13,24 13,16 15,16 21,22 21,16 23,16 23,24 21,24 15,18 15,24" \
  -draw "rectangle 26,16 28,24" -draw "rectangle 26,16 33,17.6" -draw "rectangle 26,19.2 32,20.8" -draw "rectangle 26,22.4 33,24" \
  -draw "polygon 35,16 37,16 38.5,21 40,16 41.5,16 43,21 44.5,16 46,16 44,24 42,24 40.7,19.5 39.4,24 37.4,24" \
  "$out/new.png"

# Row arrow (8 x 14 pt), the indicator mark (12 x 7 pt), the exchange check (56 pt).
convert -size 16x28 xc:none -stroke '#c3bdcb' -strokewidth 3 -fill none \
  -draw "stroke-linecap round stroke-linejoin round polyline 4,4 12,14 4,24" "$out/qv_cell_arrow@2x.png"
convert -size 24x14 xc:none -fill "$accent" -draw "polygon 2,2 22,2 12,12" "$out/qv_nav_choise@2x.png"
convert -size 112x112 xc:none -fill "$accent" -draw "circle 56,56 56,2" -stroke white -strokewidth 9 -fill none \
  -draw "stroke-linecap round stroke-linejoin round polyline 32,58 49,74 80,40" "$out/qv_exchange_success@2x.png"
