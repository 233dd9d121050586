#!/bin/sh
# Draws the side menu's, the older home's and the moderation screen's artwork into
# resources/images with ImageMagick: the menu's row icons, the home's menu and lock
# buttons and page dots, the moderation marks and the card placeholder. Plain geometry
# in the application's colours; run from the repository root after changing a drawing:
#   sh scripts/make_settings_images.sh
set -e
out=resources/images
mkdir -p "$out"
ink='#2b2138'
pink='#ff06d8'

# Menu row icons (26 pt): a sign in the ink colour.
icon() { # file draw-commands...
  f=$1; shift
  convert -size 52x52 xc:none -fill none -stroke "$ink" -strokewidth 4 "$@" "$f"
}
icon "$out/left_home@2x.png" -draw "polyline 8,26 26,9 44,26" -draw "polyline 14,22 14,44 38,44 38,22"
icon "$out/check-new-videos@2x.png" -draw "roundrectangle 7,11 45,41 5,5" -fill "$ink" -stroke none \
  -draw "polygon 21,18 21,34 34,26"
icon "$out/VIP-center@2x.png" -draw "polygon 6,18 16,40 36,40 46,18 36,26 26,12 16,26"
icon "$out/message-center@2x.png" -draw "roundrectangle 7,10 45,36 6,6" -draw "polyline 16,36 13,45 25,36"
icon "$out/ranking@2x.png" -draw "line 12,44 12,26" -draw "line 26,44 26,12" -draw "line 40,44 40,32"
icon "$out/Bill-Center@2x.png" -draw "roundrectangle 10,6 42,46 4,4" -draw "line 17,17 35,17" \
  -draw "line 17,26 35,26" -draw "line 17,35 28,35"
icon "$out/set@2x.png" -draw "circle 26,26 26,17" -draw "circle 26,26 26,6"

# The older home's menu button (normal, highlighted) and lock (signed out), 30 pt.
convert -size 60x60 xc:none -fill "$ink" -draw "roundrectangle 12,16 48,20 2,2" \
  -draw "roundrectangle 12,28 48,32 2,2" -draw "roundrectangle 12,40 48,44 2,2" "$out/home_leftmenu_n@2x.png"
convert -size 60x60 xc:none -fill "$pink" -draw "roundrectangle 12,16 48,20 2,2" \
  -draw "roundrectangle 12,28 48,32 2,2" -draw "roundrectangle 12,40 48,44 2,2" "$out/home_leftmenu_s@2x.png"
convert -size 60x60 xc:none -fill none -stroke "$ink" -strokewidth 4 -draw "arc 20,10 40,34 180,360" \
  -fill "$ink" -stroke none -draw "roundrectangle 14,26 46,50 4,4" "$out/home_lock_n@2x.png"
convert -size 60x60 xc:none -fill none -stroke "$pink" -strokewidth 4 -draw "arc 20,10 40,34 180,360" \
  -fill "$pink" -stroke none -draw "roundrectangle 14,26 46,50 4,4" "$out/home_lock_s@2x.png"
# Page dots (7 pt).
convert -size 14x14 xc:none -fill '#c9c1d4' -draw "circle 7,7 7,1" "$out/home_advpage_n@2x.png"
convert -size 14x14 xc:none -fill "$pink" -draw "circle 7,7 7,1" "$out/home_advpage_s@2x.png"

# Moderation marks (64 pt): a heart on pink, a cross on grey.
convert -size 128x128 xc:none -fill "$pink" -draw "circle 64,64 64,2" -fill white \
  -draw "path 'M 64,98 C 20,68 26,34 48,34 C 58,34 64,44 64,48 C 64,44 70,34 80,34 C 102,34 108,68 64,98 Z'" \
  "$out/review_like@2x.png"
convert -size 128x128 xc:none -fill '#6d6479' -draw "circle 64,64 64,2" -stroke white -strokewidth 12 \
  -draw "line 42,42 86,86" -draw "line 86,42 42,86" "$out/review_unlike@2x.png"
# The card placeholder (a film frame on the ink colour), 150 by 200 pt.
convert -size 300x400 xc:"$ink" -fill none -stroke '#6d6479' -strokewidth 8 \
  -draw "roundrectangle 90,150 210,250 12,12" -fill '#6d6479' -stroke none -draw "polygon 135,175 135,225 178,200" \
  "$out/default_reviewvideo@2x.png"

# The older home's title marks (20 pt): a heart (following), a flame (hot), a pin (nearby).
convert -size 40x40 xc:none -fill "$pink" \
  -draw "path 'M 20,34 C 4,22 6,8 14,8 C 18,8 20,12 20,14 C 20,12 22,8 26,8 C 34,8 36,22 20,34 Z'" \
  "$out/home_focus_title@2x.png"
convert -size 40x40 xc:none -fill "$pink" \
  -draw "path 'M 20,4 C 30,14 32,20 30,28 C 28,34 24,36 20,36 C 14,36 10,32 10,26 C 10,20 14,18 16,12 C 18,16 20,18 22,18 C 22,12 22,8 20,4 Z'" \
  "$out/home_hot_title@2x.png"
convert -size 40x40 xc:none -fill "$pink" -draw "circle 20,15 20,5" -draw "polygon 11,19 29,19 20,36" \
  -fill white -draw "circle 20,15 20,11" "$out/home_nearby_title@2x.png"
