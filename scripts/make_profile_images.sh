#!/bin/sh
# Draws the profile screens' own artwork into resources/images with ImageMagick: the
# photo wall's add tile, the sex marks of the user header, the own-video cell's upload
# buttons, the older user page's backdrop and its recommended-users button. Plain
# geometry in the application's colours; run from the repository root after changing a
# drawing:
#   sh scripts/make_profile_images.sh
set -e
out=resources/images
mkdir -p "$out"
pink='#ff4d84'
accent='#ff06d8'
grey='#c9c4d0'

# Add tile of the photo wall (90 pt): a dashed rounded square with a plus.
convert -size 180x180 xc:'#f6f3f8' -fill none -stroke "$grey" -strokewidth 4 \
  -draw "stroke-dasharray 12 8 roundrectangle 10,10 170,170 14,14" \
  -stroke "$grey" -strokewidth 8 -draw "line 90,55 90,125" -draw "line 55,90 125,90" \
  "$out/add-avatar@2x.png"

# Sex marks (12 pt, white on the badge): the female and male symbols.
convert -size 24x24 xc:none -fill none -stroke white -strokewidth 2.5 -draw "circle 12,9 12,3" \
  -draw "line 12,15 12,22" -draw "line 8,19 16,19" "$out/girl@2x.png"
convert -size 24x24 xc:none -fill none -stroke white -strokewidth 2.5 -draw "circle 10,14 10,8" \
  -draw "line 14,10 21,3" -draw "line 15,3 21,3" -draw "line 21,3 21,9" "$out/boy@2x.png"

# Upload buttons of the own-video cell (30 pt): white marks on a dark disc.
convert -size 60x60 xc:none -fill 'rgba(0,0,0,0.55)' -draw "circle 30,30 30,2" \
  -fill white -draw "rectangle 21,18 27,42" -draw "rectangle 33,18 39,42" "$out/camera_uploadpause@2x.png"
convert -size 60x60 xc:none -fill 'rgba(0,0,0,0.55)' -draw "circle 30,30 30,2" \
  -fill white -draw "polygon 23,17 23,43 44,30" "$out/camera_uploadstart@2x.png"
convert -size 60x60 xc:none -fill 'rgba(0,0,0,0.55)' -draw "circle 30,30 30,2" \
  -fill none -stroke white -strokewidth 4 -draw "arc 17,17 43,43 30,320" \
  -fill white -stroke none -draw "polygon 40,12 46,24 34,24" "$out/camera_reupload@2x.png"
convert -size 60x60 xc:none -fill 'rgba(0,0,0,0.55)' -draw "circle 30,30 30,2" \
  -stroke white -strokewidth 4 -draw "line 21,21 39,39" -draw "line 39,21 21,39" "$out/camera_uploaddelete@2x.png"

# Backdrop of the older user page (375 pt square): a soft pink-to-lilac wash.
convert -size 750x750 gradient:'#ffd6e6'-'#d9c8f0' "$out/default_usercenter@2x.png"

# Recommended-users button (30 pt): two heads with a plus, plain and pressed.
for state in plain pressed; do
  if [ "$state" = plain ]; then fg=white; bg='rgba(0,0,0,0.35)'; name=follow_more; else fg="$accent"; bg=white; name=follow_more_pressed; fi
  convert -size 60x60 xc:none -fill "$bg" -draw "circle 30,30 30,1" \
    -fill "$fg" -draw "circle 24,24 24,17" -draw "ellipse 24,42 12,8 180,360" \
    -stroke "$fg" -strokewidth 4 -draw "line 43,22 43,36" -draw "line 36,29 50,29" "$out/$name@2x.png"
done
