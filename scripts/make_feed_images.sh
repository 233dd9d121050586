#!/bin/sh
# Draws the feeds' own artwork into resources/images with ImageMagick: the player's
# buttons and slider thumb, the small icons of the grid cells, the advert placeholder, the
# default avatar and the choose marks of the recommended users. Plain geometry in the
# application's colours; run from the repository root after changing a drawing:
#   sh scripts/make_feed_images.sh
set -e
out=resources/images
mkdir -p "$out"
accent='#ff06d8'
grey='#8a8593'
shade='rgba(0,0,0,0.35)'

# Play and pause (36 pt): a white sign in a thin white ring over a soft shade.
convert -size 72x72 xc:none -fill "$shade" -draw "circle 36,36 36,3" -fill none -stroke white -strokewidth 3 \
  -draw "circle 36,36 36,5" -stroke none -fill white -draw "polygon 29,22 29,50 52,36" "$out/video_play@2x.png"
convert -size 72x72 xc:none -fill "$shade" -draw "circle 36,36 36,3" -fill none -stroke white -strokewidth 3 \
  -draw "circle 36,36 36,5" -stroke none -fill white -draw "roundrectangle 25,22 32,50 2,2" \
  -draw "roundrectangle 40,22 47,50 2,2" "$out/video_pause@2x.png"

# Slider thumb (16 pt): white disc with an accent ring.
convert -size 32x32 xc:none -fill "$accent" -draw "circle 16,16 16,2" -fill white -draw "circle 16,16 16,7" \
  "$out/video_slide@2x.png"

# Back (24 pt): a white chevron with a dark outline, readable over any picture.
convert -size 48x48 xc:none -stroke 'rgba(0,0,0,0.35)' -strokewidth 8 -fill none \
  -draw "stroke-linecap round stroke-linejoin round polyline 29,11 16,24 29,37" \
  -stroke white -strokewidth 4.5 -draw "stroke-linecap round stroke-linejoin round polyline 29,11 16,24 29,37" \
  "$out/video_back@2x.png"

# More (24 pt): three white dots.
convert -size 48x48 xc:none -fill 'rgba(0,0,0,0.35)' -draw "circle 12,24 12,19" -draw "circle 24,24 24,19" \
  -draw "circle 36,24 36,19" -fill white -draw "circle 12,24 12,20.5" -draw "circle 24,24 24,20.5" \
  -draw "circle 36,24 36,20.5" "$out/video_more@2x.png"

# Gift (20 pt): a box with a ribbon and a bow.
convert -size 40x40 xc:none -fill "$accent" -draw "roundrectangle 6,16 34,36 3,3" -draw "rectangle 4,11 36,17" \
  -fill white -draw "rectangle 18,11 22,36" -fill none -stroke "$accent" -strokewidth 3 \
  -draw "ellipse 14,8 5,4 0,360" -draw "ellipse 26,8 5,4 0,360" "$out/video_gift@2x.png"

# Place of capture (14 pt): a white pin.
convert -size 28x28 xc:none -fill white -draw "path 'M 14,26 C 6,16 5,13 5,10 A 9,9 0 1,1 23,10 C 23,13 22,16 14,26 Z'" \
  -fill 'rgba(0,0,0,0.45)' -draw "circle 14,10 14,6" "$out/video_location@2x.png"

# Play count (15 pt): a white play sign in a ring.
convert -size 30x30 xc:none -fill none -stroke white -strokewidth 2.2 -draw "circle 15,15 15,3" -stroke none \
  -fill white -draw "polygon 12,9 12,21 21,15" "$out/video_watch@2x.png"

# Delete mark (22 pt): white cross on a red disc.
convert -size 44x44 xc:none -fill '#f0533f' -draw "circle 22,22 22,2" -stroke white -strokewidth 4 \
  -draw "stroke-linecap round line 14,14 30,30" -draw "stroke-linecap round line 30,14 14,30" \
  "$out/video_delete_mark@2x.png"

# Advert placeholder (320 x 90 pt): a picture mark on a soft lilac band.
convert -size 640x180 gradient:'#efe9f5'-'#e2dcea' -fill none -stroke '#c4bbd0' -strokewidth 6 \
  -draw "roundrectangle 270,45 370,135 12,12" -fill '#c4bbd0' -stroke none -draw "circle 298,74 298,64" \
  -draw "polygon 282,126 318,92 340,114 352,102 360,126" "$out/AdDefaultImg@2x.png"

# Default avatar (40 pt): a head and shoulders on a grey-blue disc.
convert -size 80x80 xc:none -fill '#dde2e7' -draw "circle 40,40 40,0" -fill '#b9c1ca' -draw "circle 40,32 40,18" \
  -draw "ellipse 40,76 25,22 180,360" \
  \( -size 80x80 xc:none -fill white -draw "circle 40,40 40,0" \) -compose DstIn -composite "$out/avatar@2x.png"

# Choose marks (26 pt): chosen is a white tick on the accent disc, not chosen a grey ring
# with a plus.
convert -size 52x52 xc:none -fill "$accent" -draw "circle 26,26 26,3" -fill none -stroke white -strokewidth 4.5 \
  -draw "stroke-linecap round stroke-linejoin round polyline 15,27 23,35 37,18" "$out/followed@2x.png"
convert -size 52x52 xc:none -fill white -stroke "$grey" -strokewidth 2.5 -draw "circle 26,26 26,4" \
  -stroke "$grey" -strokewidth 3.5 -draw "stroke-linecap round line 26,16 26,36" \
  -draw "stroke-linecap round line 16,26 36,26" "$out/not_follow@2x.png"
