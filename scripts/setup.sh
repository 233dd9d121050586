#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need. Idempotent and
# quiet; does nothing when everything is present. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libcurl4-openssl-dev libsqlite3-dev libssl-dev libmbedtls-dev nlohmann-json3-dev
  libplist-dev libplist++-dev libicu-dev libgumbo-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-noto-cjk libsdl2-dev
  # Cairo's pixel library, called directly to scale pictures (CairoCanvas::drawBitmapOnGrid).
  libpixman-1-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libpulse-dev
  libavdevice-dev
  ffmpeg
  libjpeg62-turbo-dev libpng-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  attr xvfb ffmpeg
  # The window journey reads back what the X server shows; real clicks and wheel turns in a
  # window walk (README, developer scripts).
  libx11-dev xdotool
  # The Debian package's dependencies (dpkg-shlibdeps), the check of the desktop entry and
  # of the package (lintian); xdg-open, to hand a quvela: address to the desktop entry as a
  # desktop does.
  dpkg-dev desktop-file-utils lintian xdg-utils
  # The include check (scripts/check_includes.py) and its test.
  python3
)
# A PulseAudio server that the sound-output tests start privately on a null sink; not
# where PipeWire serves the desktop's sound: both would claim the user's sound socket at
# the next login. The test says it is skipped there.
if ! dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q "install ok installed"; then
  PACKAGES+=(pulseaudio)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
