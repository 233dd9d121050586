#!/usr/bin/env bash
# Sets up, builds with the sanitizers on and runs every test. Exits non-zero on any
# failure. Prints how long the build and the tests took (scripts/ci-time.sh reads it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The includes point down the layers (a screen library includes no other): a second's check
# before the build.
bash scripts/check_includes.sh
# Every script the README and docs/ name can be called as they show (run bit, #! line).
bash scripts/check_scripts.sh

BUILD_DIR=${BUILD_DIR:-build/test}
# Let ccache share results between checkouts in different folders (CI clones afresh).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
JOBS=${JOBS:-$(nproc)}
started=$(date +%s)
# Line tables are enough for the sanitizers' reports and build faster than full debug info.
# Shared libraries keep one copy of the application on disk instead of one per test
# executable (about 3 GB instead of 8 for this folder).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_SANITIZE=ON \
  -DQV_BUILD_TESTS=ON -DQV_SHARED_LIBS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
echo "test.sh: build took $((built - started)) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

bash scripts/check-install.sh "$BUILD_DIR"

cd "$BUILD_DIR"
status=0
ctest --output-on-failure -j "$JOBS" --timeout 300 || status=$?
echo "test.sh: tests took $(($(date +%s) - built)) s"
exit $status
