#!/bin/sh
# Draws the wallet's artwork into resources/images with ImageMagick: the medals of the
# first three ranks, the bill centre's entry icons, the coin packages ("recharge1" to
# "recharge6"), the VIP memberships ("buyVIP1" to "buyVIP4"), the four privileges, the VIP
# centre's header, the marks of the three ways to pay and a white back arrow. Plain
# geometry in the application's colours; run from the repository root after changing a
# drawing:  sh scripts/make_wallet_images.sh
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

gold='#ffc21a'
goldDark='#e09a00'
accent='#f800cf'

# Coin packages (36 pt): a stack of 1 to 6 coins, growing with the package, standing in
# the middle of the picture (a screen centres the picture on the line it belongs to).
i=1
while [ $i -le 6 ]; do
  f="$out/recharge${i}@2x.png"
  convert -size 72x72 xc:none "$f"
  top=$((60 - (i - 1) * 48 / i))     # the top coin's centre; the stack runs from top - 8 to 71
  bottom=$((60 + (9 - top) / 2))     # moved up so that the stack's middle is the picture's
  n=0
  while [ $n -lt $i ]; do
    y=$((bottom - n * 48 / i))
    convert "$f" -fill "$goldDark" -draw "ellipse 36,$((y + 3)) 24,8 0,360" \
      -fill "$gold" -draw "ellipse 36,$y 24,8 0,360" "$f"
    n=$((n + 1))
  done
  convert "$f" -fill '#fff3c4' -draw "ellipse 36,$((bottom - (i - 1) * 48 / i)) 11,3 0,360" "$f"
  i=$((i + 1))
done

# VIP memberships (44 pt): a crown on a rounded tile, deeper for longer memberships.
set -- '#ff7ad9' '#f23fc0' '#d1149f' '#9c0b78'
i=1
for c in "$@"; do
  convert -size 88x88 xc:none -fill "$c" -draw "roundrectangle 2,2 85,85 20,20" \
    -fill white -draw "polygon 20,62 16,30 32,44 44,22 56,44 72,30 68,62" \
    -fill "$c" -draw "circle 44,52 44,47" "$out/buyVIP${i}@2x.png"
  i=$((i + 1))
done

# Privileges (64 pt discs): badge, recommendation, fan meeting, guest.
disc() { # file colour draw...
  f=$1; c=$2; shift 2
  convert -size 128x128 xc:none -fill "$c" -draw "circle 64,64 64,2" -fill white -stroke none "$@" "$f"
}
disc "$out/privilege_1@2x.png" '#ff5fa2' -draw "polygon 64,26 74,52 102,52 80,68 88,96 64,80 40,96 48,68 26,52 54,52"
disc "$out/privilege_3@2x.png" '#ffb02e' -draw "polygon 64,24 92,64 74,64 74,100 54,100 54,64 36,64"
disc "$out/privilege_4@2x.png" '#7b6cf6' -draw "circle 48,52 48,40" -draw "circle 80,52 80,40" \
  -draw "ellipse 48,94 20,18 180,360" -draw "ellipse 80,94 20,18 180,360"
disc "$out/privilege_2@2x.png" '#2fc2a5' -draw "circle 64,46 64,30" -draw "ellipse 64,98 30,24 180,360" \
  -fill '#2fc2a5' -draw "polygon 64,70 58,80 64,96 70,80"

# The VIP centre's header (375 x 190 pt): a diagonal of the accent to violet.
convert -size 750x380 gradient:"$accent"-'#6a3df0' -rotate 90 -resize 750x380! \
  -fill 'rgba(255,255,255,0.10)' -draw "circle 640,60 640,-90" -draw "circle 90,360 90,250" \
  "$out/vipHeaderBg@2x.png"

# The ways to pay (33 pt): the chat platform, the payment vendor, the store.
convert -size 66x66 xc:none -fill '#1aad19' -draw "roundrectangle 0,0 65,65 14,14" \
  -fill white -draw "ellipse 27,29 16,13 0,360" -draw "ellipse 42,40 13,11 0,360" \
  -fill '#1aad19' -draw "circle 21,26 21,24" -draw "circle 33,26 33,24" "$out/pay_weixin@2x.png"
convert -size 66x66 xc:none -fill '#1677ff' -draw "roundrectangle 0,0 65,65 14,14" \
  -fill white -draw "rectangle 18,18 48,23" -draw "rectangle 30,14 36,52" -draw "rectangle 16,32 50,37" \
  "$out/pay_alipay@2x.png"
convert -size 66x66 xc:none -fill '#2b2138' -draw "roundrectangle 0,0 65,65 14,14" \
  -fill white -draw "ellipse 33,40 16,17 0,360" -draw "ellipse 38,17 5,9 30,210" "$out/pay_appstore@2x.png"

# A white back arrow for the VIP centre's header (24 pt).
convert -size 48x48 xc:none -stroke white -strokewidth 5 -fill none \
  -draw "stroke-linecap round stroke-linejoin round polyline 29,11 16,24 29,37" "$out/qv_nav_back_white@2x.png"
