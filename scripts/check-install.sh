#!/usr/bin/env bash
# Checks what `cmake --install` lays out, from a build folder that is already built (the
# test build: its shared libraries go to lib/quvela): installs it into a temporary
# prefix, checks the desktop entry, asks both programs for their version and starts the
# installed application headless on a fresh data root, with a QUVELA_RESOURCES that leads
# nowhere (the program must use the resources installed beside it), to a snapshot of the
# guide. Takes seconds; exits non-zero on any failure.
#
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}
# A sanitizer build reports what libraries we do not build keep to the end (tests/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

desktop-file-validate "$prefix/share/applications/quvela.desktop"
for size in 16x16 32x32 48x48 128x128 256x256 scalable; do
  ls "$prefix/share/icons/hicolor/$size/apps/quvela."* >/dev/null
done
ls "$prefix/share/quvela-standin/media/clip-01.mp4" >/dev/null

"$prefix/bin/quvela" --version | grep -q '^quvela [0-9.]* ('
"$prefix/bin/quvela-standin" --version | grep -q '^quvela-standin [0-9.]* ('

# The launcher's way in: "Exec=quvela %u" with an address of the application's scheme.
guide=$root/guide.png
if ! (cd "$root" && QUVELA_HOME="$root/home" QUVELA_RESOURCES="$root/nowhere" \
      "$prefix/bin/quvela" --headless --snapshot "$guide" --settle 2 quvela://open >"$root/log" 2>&1); then
  cat "$root/log" >&2
  echo "check-install.sh: the installed quvela failed" >&2
  exit 1
fi
# The guide's first page is a full-screen picture: without its resources the screen is
# almost empty and its PNG small.
size=$(stat -c %s "$guide")
if [ "$size" -lt 25000 ]; then
  cat "$root/log" >&2
  echo "check-install.sh: the installed quvela drew no guide ($size bytes)" >&2
  exit 1
fi
echo "check-install.sh: installed into a temporary prefix; quvela started to the guide"
