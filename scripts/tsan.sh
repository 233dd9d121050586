#!/usr/bin/env bash
# Builds the tests with the thread sanitizer and runs them: a check for data races
# between the main loop (where network calls complete), the worker queues, the upload
# worker and the media threads. Slower than scripts/test.sh and not part of CI; run it
# after changing code that more than one thread touches. Exits non-zero on a failure or a
# reported race.
#
#   scripts/tsan.sh [ctest arguments...]   every test, through ctest
#   scripts/tsan.sh --quick                the libraries below the screens: platform,
#                                          core, the upload pipeline and the stand-in
#                                          server, each test program run whole
#
# The suppressions (tests/tsan.supp) name only races inside libraries we do not build.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build/tsan}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON \
  -DQV_SHARED_LIBS=ON -DCMAKE_CXX_FLAGS="-fsanitize=thread -g1 -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

if [ "$quick" = 0 ]; then
  cmake --build "$BUILD_DIR" -j "$JOBS"
  cd "$BUILD_DIR"
  ctest --output-on-failure -j "$JOBS" --timeout 600 "$@"
  exit
fi

# The test programs of the libraries below the screens.
programs=(kit_foundation_tests kit_net_tests kit_ui_tests kit_render_tests kit_host_tests kit_media_tests
  kit_filters_tests kit_sdk_tests UtilHelper_tests core_models_tests core_store_tests core_user_tests
  core_request_tests core_requests_tests core_config_tests capture_upload_tests standin_server_tests)
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${programs[@]}"
logs=$BUILD_DIR/tsan-quick
rm -rf "$logs"
mkdir -p "$logs"
# One program per job; a program's cases share its process, as under ctest.
printf '%s\n' "${programs[@]}" | xargs -P "$JOBS" -I{} bash -c \
  'cd "$1/tests" && timeout 1800 "./$2" >"$3/$2.log" 2>&1; echo "$? $2" >>"$3/status"' _ \
  "$PWD/$BUILD_DIR" {} "$PWD/$logs"
failed=0
while read -r status program; do
  races=$(grep -c "WARNING: ThreadSanitizer" "$logs/$program.log" || true)
  if [ "$status" != 0 ] || [ "$races" != 0 ]; then
    echo "tsan.sh: $program: exit $status, $races race reports (log: $logs/$program.log)"
    failed=1
  else
    echo "tsan.sh: $program: passed, no race"
  fi
done < <(sort -k2 "$logs/status")
exit "$failed"
