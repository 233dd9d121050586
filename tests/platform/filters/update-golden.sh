#!/usr/bin/env bash
# Writes the golden pictures of the filter tests anew (tests/platform/filters/golden),
# from the build in build/dev (or the folder given). Look at them before committing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-$root/build/dev}"
ninja -C "$build" kit_filters_tests
QV_UPDATE_GOLDEN=1 QV_GOLDEN_DIR="$root/tests/platform/filters/golden" \
  "$build/tests/kit_filters_tests" --gtest_filter='Looks/Golden.*'
ls -l "$root/tests/platform/filters/golden"
