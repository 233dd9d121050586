#!/bin/sh
# Draws the message screens' artwork into resources/images with ImageMagick: the four
# group icons of the message centre, the chat's "more" mark, the avatar placeholder and
# the video-picture placeholder. Plain geometry in the application's colours; run from
# the repository root after changing a drawing:  sh scripts/make_social_images.sh
set -e
out=resources/images
mkdir -p "$out"
ink='#2b2138'
grey='#8a8593'

# Group icons (44 pt): a coloured rounded square with a white sign.
tile() { # file colour draw-commands...
  f=$1; c=$2; shift 2
  convert -size 88x88 xc:none -fill "$c" -draw "roundrectangle 0,0 87,87 22,22" -fill white -stroke none "$@" "$f"
}
# Friends: two heads and shoulders.
tile "$out/message_friend@2x.png" '#ff5fa2' \
  -draw "circle 34,34 34,23" -draw "ellipse 34,66 19,14 180,360" \
  -fill 'rgba(255,255,255,0.75)' -draw "circle 58,38 58,29" -draw "ellipse 60,66 15,11 180,360"
# Greetings: a speech bubble with a waving hand's three lines.
tile "$out/message_news@2x.png" '#ffb02e' \
  -draw "roundrectangle 18,20 70,58 12,12" -draw "polygon 28,56 24,70 42,57" \
  -fill '#ffb02e' -draw "roundrectangle 30,31 58,35 2,2" -draw "roundrectangle 30,41 50,45 2,2"
# System: a bell.
tile "$out/video_sys@2x.png" '#7b6cf6' \
  -draw "path 'M 44,18 C 30,18 26,30 26,42 L 26,54 L 20,62 L 68,62 L 62,54 L 62,42 C 62,30 58,18 44,18 Z'" \
  -draw "circle 44,68 44,62" -draw "circle 44,16 44,12"
# Video: a play triangle in a frame.
tile "$out/message_video@2x.png" '#2fc2a5' \
  -draw "roundrectangle 16,24 72,64 8,8" -fill '#2fc2a5' -draw "polygon 38,34 38,54 56,44"

# The chat's top-bar "more" (24 pt): three dots.
convert -size 48x48 xc:none -fill "$ink" -draw "circle 12,24 12,20" -draw "circle 24,24 24,20" \
  -draw "circle 36,24 36,20" "$out/message_more@2x.png"

# Avatar placeholder (40 pt): a head and shoulders on a soft lilac disc.
convert -size 80x80 xc:none -fill '#ece8f1' -draw "circle 40,40 40,0" \
  -fill '#c9c1d4' -draw "circle 40,32 40,18" -draw "ellipse 40,75 25,22 180,360" \
  \( -size 80x80 xc:none -fill white -draw "circle 40,40 40,0" \) -compose DstIn -composite \
  "$out/avatar@2x.png"

# Video-picture placeholder (45 pt): a film frame on grey.
convert -size 90x90 xc:'#e4e1e9' -fill none -stroke '#bdb6c8' -strokewidth 5 \
  -draw "roundrectangle 18,26 72,64 6,6" -fill '#bdb6c8' -stroke none -draw "polygon 38,35 38,55 55,45" \
  "$out/default_gift@2x.png"
