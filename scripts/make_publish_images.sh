#!/bin/sh
# Draws the cover page's and the publish screen's own artwork into resources/images with
# ImageMagick: the chosen and not chosen share targets (the shell's share icons, and the
# same greyed), the tile behind each mark and the location mark. Run from the repository
# root after the shell's images (sh scripts/make_shell_images.sh) and after changing a
# drawing:
#   sh scripts/make_publish_images.sh
set -e
out=resources/images
mkdir -p "$out"

# Share targets (50 pt): chosen in colour, not chosen in grey.
share() { # source name
  [ "$1" = "$2" ] || cp "$out/$1@2x.png" "$out/$2@2x.png"
  convert "$out/$1@2x.png" -colorspace Gray -fill white -colorize 45% "$out/$2_u@2x.png"
}
share share_weibo share_weibo
share share_wx share_wx
share share_wxtimeline share_friend
share share_qzone share_qqzone

# Mark tile (50 pt): a light rounded square behind each mark.
convert -size 100x100 xc:none -fill '#f2f0f5' -stroke '#e3e1e8' -strokewidth 2 \
  -draw "roundrectangle 2,2 97,97 14,14" "$out/watermark_bg@2x.png"

# Location mark (50 pt): an accent pin with a clock face beside it.
convert -size 100x100 xc:none -fill '#ff06d8' \
  -draw "path 'M 50,86 C 34,64 26,52 26,40 C 26,26 37,16 50,16 C 63,16 74,26 74,40 C 74,52 66,64 50,86 Z'" \
  -fill white -draw "circle 50,40 50,30" -stroke '#ff06d8' -strokewidth 3 -fill none \
  -draw "line 50,40 50,33" -draw "line 50,40 55,43" "$out/location@2x.png"
