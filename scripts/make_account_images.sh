#!/bin/sh
# Draws the sign-in road's own artwork into resources/images with ImageMagick: the
# wordmark of the sign-in screens' bars, their back arrow, the light pattern behind the
# phone screens' forms and the Facebook mark of the sign-in popup (the other outside
# accounts use the share panel's marks). Plain geometry and text in the application's
# colours; run from the repository root after changing a drawing:
#   sh scripts/make_account_images.sh
set -e
out=resources/images
mkdir -p "$out"
ink='#2b2138'
pink='#ff4d84'
accent='#ff06d8'
bold='Noto-Sans-CJK-SC-Bold'

# Wordmark (110 x 30 pt): a pink play mark and "Quvela".
convert -size 220x60 xc:none \
  -fill "$pink" -draw "roundrectangle 4,10 44,50 10,10" -fill white -draw "polygon 18,20 18,40 34,30" \
  -fill "$ink" -font "$bold" -pointsize 34 -gravity west -annotate +54+0 'Quvela' \
  "$out/QVP_New_Login_daohang@2x.png"

# Back arrow (24 pt): the bar's chevron in the accent pink.
convert -size 48x48 xc:none -stroke "$pink" -strokewidth 5 -fill none \
  -draw "stroke-linecap round stroke-linejoin round polyline 29,11 16,24 29,37" "$out/QVP_New_fanhui@2x.png"

# Pattern behind the forms (375 x 603 pt): a pale lilac wash with soft rings.
convert -size 750x1206 gradient:'#fbf7fd'-'#f1e9f6' \
  -fill none -stroke 'rgba(255,77,132,0.08)' -strokewidth 26 -draw "circle 660,140 660,20" \
  -stroke 'rgba(143,84,199,0.07)' -strokewidth 40 -draw "circle 70,1040 70,860" \
  -stroke 'rgba(255,6,216,0.05)' -strokewidth 14 -draw "circle 610,980 610,900" \
  "$out/QVP_New_dengluditu@2x.png"

# Facebook (50 pt): a blue disc with a white "f".
convert -size 100x100 xc:none -fill '#3b5998' -draw "circle 50,50 50,1" \
  -fill white -draw "roundrectangle 46,30 58,80 3,3" -draw "path 'M 46,42 C 46,26 54,22 66,23 L 66,33 C 60,33 58,35 58,42 Z'" \
  -draw "rectangle 38,46 66,56" \
  "$out/QVP_New_Login_facebook@2x.png"

# Phone (50 pt): a grey disc with a white handset outline, for the phone row of the
# account page's bound accounts (the outside accounts use the share panel's marks).
convert -size 100x100 xc:none -fill '#8e8e93' -draw "circle 50,50 50,1" \
  -fill none -stroke white -strokewidth 5 -draw "roundrectangle 34,22 66,78 6,6" \
  -stroke none -fill white -draw "circle 50,70 50,67" -draw "rectangle 44,28 56,31" \
  "$out/mobile@2x.png"
