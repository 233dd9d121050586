#!/bin/sh
# Draws the people screens' artwork into resources/images with ImageMagick: the sex marks
# of the user page's badge and the search's no-result picture. Plain geometry in the
# application's colours; run from the repository root after changing a drawing:
#   sh scripts/make_people_images.sh
set -e
out=resources/images
mkdir -p "$out"

# Sex marks (11 pt, white on the badge's colour): a circle with a cross below (girl) or
# an arrow to the upper right (boy).
convert -size 22x22 xc:none -fill none -stroke white -strokewidth 2.4 \
  -draw "circle 11,8 11,2" -draw "line 11,14 11,21" -draw "line 7,18 15,18" "$out/girl@2x.png"
convert -size 22x22 xc:none -fill none -stroke white -strokewidth 2.4 \
  -draw "circle 9,13 9,7" -draw "line 13,9 20,2" -draw "line 14,2 20,2" -draw "line 20,2 20,8" "$out/boy@2x.png"

# No result (120 x 60 pt): a grey magnifier with a cross in its glass.
convert -size 240x120 xc:none -fill none -stroke '#b9b3c4' -strokewidth 7 \
  -draw "circle 110,52 110,18" -draw "line 134,76 156,98" \
  -strokewidth 5 -draw "line 98,40 122,64" -draw "line 122,40 98,64" "$out/search_no_result@2x.png"
