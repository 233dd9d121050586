#!/usr/bin/env bash
# Builds and runs the application: in a window when a display is present, otherwise
# headless, writing a snapshot of the screen once start-up has settled and printing its
# path. Arguments go to the binary (see `quvela --help`); SNAPSHOT=FILE.png chooses
# where the headless snapshot goes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build/run}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target quvela -j "$JOBS"

BIN="$BUILD_DIR/app/quvela"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN" "$@"
fi
SNAPSHOT=${SNAPSHOT:-$PWD/$BUILD_DIR/snapshot.png}
exec "$BIN" --snapshot "$SNAPSHOT" "$@"
