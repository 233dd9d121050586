#!/usr/bin/env bash
# Writes the generated test media into the folder given as the first argument (the
# build calls it; nothing it makes is committed). Every clip is drawn by ffmpeg's own
# sources, so the tests know exactly what each frame and each sample holds:
#   clip.mp4               test pattern, 320x240, 30 fps, 2 s, H.264 + AAC stereo 440 Hz,
#                          moov first (+faststart)
#   frames.mov             frame-index clip: 320x240, 30 fps, 3 s (frames 0..89); the top
#                          32 rows hold the frame number in binary, bit i in the 40-pixel
#                          block i (white = 1), the rest is mid grey; key frame every 30
#                          frames, no B-frames; AAC stereo 1000 Hz at 44.1 kHz
#   frames-noaudio.mov     the same frames without audio
#   frames-bframes.mov     the same frames with 3 B-frames, no audio
#   frames-gop250.mov      the same frames with one key frame (GOP 250), no audio
#   frames-rot90.mov       the first second, shown turned a quarter clockwise (as portrait
#                          phone movies are)
#   song.m4a               AAC stereo, 660 Hz tone at 44.1 kHz, 3 s
#   song.flac, song.ogg    the same tone as FLAC and as Ogg Vorbis (songs of a user's folder)
#   patch-15s.mov          one colour (R 0x30, G 0x60, B 0xc0), 160x120, 30 fps, 15 s
#                          (450 frames), key frame every 30 frames; AAC 440 Hz
#   huge-8192.mp4          one grey picture of 8192x8192, H.264 (larger than any video the
#                          application plays; 200 KB)
#   busy.mp4               a moving test pattern, 1280x720, 30 fps, 1 s, H.264 at 20 Mb/s (each
#                          picture's packet larger than FFmpeg's read buffer of 32 KB) and AAC
#                          interleaved with it
#   uhd.mp4                grey, 3840x2160 (the largest size the application plays), 4 fps,
#                          3 s (12 pictures), no B-frames
#   wide-4096.mp4          grey, 4096x2304 (a camera's "4K", wider than the application
#                          plays), 4 fps, 1 s
#   huge-av1.mp4           one grey picture of 7680x4320 ("8K"), AV1, and huge-vp9.mp4 the
#   huge-vp9.mp4           same in VP9: made only where this ffmpeg has an encoder of the
#                          codec (the tests that use them say when one is missing)
#   still.mp4              one grey picture of 320x240 and no edit list (the tests set its
#                          durations to zero)
#   size-change.mkv        H.264 whose container says 320x240: 15 red frames of 320x240, then
#                          15 blue frames of 640x480 (the stream changes size half way)
set -euo pipefail

out=${1:?usage: make-test-media.sh <output folder>}
mkdir -p "$out"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params log=-1)
aac=(-c:a aac -ac 2 -b:a 64k)

# The index band: bit i of the frame number N is the block of columns 40i..40i+39.
band="geq=lum='if(lt(Y\,32)\,16+219*mod(floor(N/pow(2\,floor(X/40)))\,2)\,128)':cb=128:cr=128"
ff -f lavfi -i "color=c=gray:size=320x240:rate=30:duration=3,format=yuv420p,$band" \
   -c:v ffv1 "$work/frames.mkv"

ff -f lavfi -i "testsrc=size=320x240:rate=30:duration=2" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
   "${x264[@]}" -g 30 "${aac[@]}" -shortest -movflags +faststart "$work/clip.mp4"

ff -i "$work/frames.mkv" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=3" \
   "${x264[@]}" -g 30 -bf 0 "${aac[@]}" -shortest -movflags +faststart "$work/frames.mov"
ff -i "$work/frames.mkv" "${x264[@]}" -g 30 -bf 0 -an -movflags +faststart "$work/frames-noaudio.mov"
ff -i "$work/frames.mkv" "${x264[@]}" -g 30 -bf 3 -an -movflags +faststart "$work/frames-bframes.mov"
ff -i "$work/frames.mkv" "${x264[@]}" -g 250 -sc_threshold 0 -bf 0 -an -movflags +faststart \
   "$work/frames-gop250.mov"
# The rotation tag survives only a stream copy (an encode drops it). This ffmpeg reads
# the tag counter-clockwise: 270 writes the matrix (0 1 -1 0) of portrait phone movies,
# which are shown turned a quarter clockwise.
ff -i "$work/frames-noaudio.mov" -t 1 -c copy -metadata:s:v:0 rotate=270 -movflags +faststart \
   "$work/frames-rot90.mov"

ff -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=3" "${aac[@]}" -movflags +faststart \
   "$work/song.m4a"
ff -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=3" -c:a flac "$work/song.flac"
ff -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=3" -c:a libvorbis "$work/song.ogg"

ff -f lavfi -i "color=c=0x3060c0:size=160x120:rate=30:duration=15" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=15" \
   "${x264[@]}" -g 30 -bf 0 "${aac[@]}" -shortest "$work/patch-15s.mov"

ff -f lavfi -i "color=c=gray:size=8192x8192:rate=1:duration=1" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -x264-params log=-1 -movflags +faststart "$work/huge-8192.mp4"

ff -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=1" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   "${x264[@]}" -b:v 20M "${aac[@]}" -shortest -movflags +faststart "$work/busy.mp4"

ff -f lavfi -i "color=c=gray:size=3840x2160:rate=4:duration=3" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -bf 0 -x264-params log=-1 -movflags +faststart "$work/uhd.mp4"

ff -f lavfi -i "color=c=gray:size=4096x2304:rate=4:duration=1" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -bf 0 -x264-params log=-1 -movflags +faststart "$work/wide-4096.mp4"
ff -f lavfi -i "color=c=gray:size=320x240:rate=30" -frames:v 1 "${x264[@]}" -use_editlist 0 "$work/still.mp4"

encoders=$(ffmpeg -hide_banner -nostdin -encoders 2>/dev/null || true)
eight_k=(-f lavfi -i "color=c=gray:size=7680x4320:rate=4" -frames:v 1 -pix_fmt yuv420p -movflags +faststart)
if grep -q ' libaom-av1 ' <<<"$encoders"; then
  ff "${eight_k[@]}" -c:v libaom-av1 -usage realtime -cpu-used 8 "$work/huge-av1.mp4"
elif grep -q ' libsvtav1 ' <<<"$encoders"; then
  SVT_LOG=1 ff "${eight_k[@]}" -c:v libsvtav1 -preset 12 -svtav1-params lp=1 "$work/huge-av1.mp4"
fi
if grep -q ' libvpx-vp9 ' <<<"$encoders"; then
  ff "${eight_k[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 "$work/huge-vp9.mp4"
fi

# Each half carries its own parameter sets (raw H.264), so the joined stream decodes.
ff -f lavfi -i "color=c=red:size=320x240:rate=30:duration=0.5" "${x264[@]}" -bf 0 -f h264 "$work/small.h264"
ff -f lavfi -i "color=c=blue:size=640x480:rate=30:duration=0.5" "${x264[@]}" -bf 0 -f h264 "$work/large.h264"
cat "$work/small.h264" "$work/large.h264" >"$work/joined.h264"
ff -r 30 -i "$work/joined.h264" -c copy "$work/size-change.mkv"

rm -f "$work/frames.mkv" "$work"/*.h264
mv -f "$work"/* "$out/"
touch "$out/.stamp"
