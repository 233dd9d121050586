#!/usr/bin/env bash
# Builds the tests with the thread sanitizer and runs them: a check for data races
# between the main loop (where network calls complete), the worker queues, the upload
# worker and the media threads. Slower than scripts/test.sh and not part of CI; run it
# after changing code that more than one thread touches. Exits non-zero on a failure or a reported race.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build/tsan}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON \
  -DQV_SHARED_LIBS=ON -DCMAKE_CXX_FLAGS="-fsanitize=thread -g1 -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 600 "$@"
