#!/bin/sh
# Draws the rank and wallet screens' artwork into resources/images with ImageMagick: the
# medals of the first three ranks and the bill centre's entry icons. Plain geometry in
# the application's colours; run from the repository root after changing a drawing:
#   sh scripts/make_wallet_images.sh
set -e
out=resources/images
mkdir -p "$out"

# Medals (26 pt): a ribbon and a disc with the place's number.
medal() { # file disc-colour ribbon-colour number
  convert -size 52x52 xc:none -fill "$3" -draw "polygon 14,2 24,2 30,22 20,22" -draw "polygon 38,2 28,2 22,22 32,22" \
    -fill "$2" -draw "circle 26,33 26,15" -fill 'rgba(255,255,255,0.35)' -draw "circle 26,33 26,21" \
    -fill white -font DejaVu-Sans-Bold -pointsize 18 -gravity center -annotate +0+7 "$4" "$1"
}
medal "$out/rank_top_1@2x.png" '#f5b400' '#ff4d84' 1
medal "$out/rank_top_2@2x.png" '#a9b4c2' '#7b6cf6' 2
medal "$out/rank_top_3@2x.png" '#d98b4b' '#2fc2a5' 3

# Bill centre entries (48 pt): a coloured disc with a white sign.
entry() { # file colour draw-commands...
  f=$1; c=$2; shift 2
  convert -size 96x96 xc:none -fill "$c" -draw "circle 48,48 48,2" -fill white -stroke none "$@" "$f"
}
# Received gifts: a gift box.
entry "$out/Bill-Center-1@2x.png" '#ff5fa2' -draw "rectangle 26,42 70,72" -draw "rectangle 22,32 74,44" \
  -fill '#ff5fa2' -draw "rectangle 45,32 51,72" -fill white -draw "ellipse 40,28 9,6 0,360" -draw "ellipse 56,28 9,6 0,360"
# Coin recharges: a coin.
entry "$out/Bill-Center-2@2x.png" '#ffb02e' -draw "circle 48,48 48,22" -fill '#ffb02e' -draw "circle 48,48 48,30" \
  -fill white -draw "rectangle 44,36 52,60"
# VIP recharges: a crown.
entry "$out/Bill-Center-3@2x.png" '#7b6cf6' -draw "polygon 24,64 24,34 36,48 48,28 60,48 72,34 72,64"
# Bean withdrawals: a bean and an arrow out.
entry "$out/Bill-Center-4@2x.png" '#2fc2a5' -draw "ellipse 42,52 14,18 0,360" -draw "polygon 58,30 74,30 74,46 68,40 60,48 56,44 64,36"
# Sign-up help: a question mark.
entry "$out/Bill-Center-6@2x.png" '#4aa8ff' -font DejaVu-Sans-Bold -pointsize 48 -gravity center -annotate +0+2 "?"
# Signing information: a card with lines.
entry "$out/Bill-Center-7@2x.png" '#ff7a45' -draw "roundrectangle 24,28 72,68 5,5" -fill '#ff7a45' \
  -draw "rectangle 32,38 64,42" -draw "rectangle 32,48 64,52" -draw "rectangle 32,58 52,62"
# Ending the agreement: a broken link.
entry "$out/Bill-Center-8@2x.png" '#8a8593' -fill none -stroke white -strokewidth 6 \
  -draw "roundrectangle 20,40 44,56 8,8" -draw "roundrectangle 52,40 76,56 8,8"
# Applying to sign: a pen.
entry "$out/Bill-Center-9@2x.png" '#ff06d8' -draw "polygon 30,70 34,56 62,28 70,36 42,64" -fill '#ff06d8' -draw "line 58,32 66,40"
