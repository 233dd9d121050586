#!/usr/bin/env bash
# Runs the whole test suite as a slow machine runs it: every test program pinned to one
# CPU, three of them at once, so that a test that waits for the machine to be fast
# instead of for the state it needs fails here, before the change lands.
#
#   scripts/slow-machine.sh [--ci] [--runs N] [--cpus LIST] [--jobs N] [-- CTEST_ARGS...]
#
#   --ci        the CI build (build/test: Debug with the sanitizers, as scripts/test.sh
#               builds it); default the release build (build/rel)
#   --runs N    runs of the suite, one after another (default 2); all must pass
#   --cpus LIST the CPUs to pin to, as taskset takes them (default the last CPU)
#   --jobs N    test programs at once (default 3)
#   CTEST_ARGS  more for ctest, e.g. -- -R OwnVideosRoadTest --repeat until-fail:30
#
# The tree is configured and built first (with every CPU) unless SLOW_NO_BUILD=1; the
# build folder can be changed with BUILD_DIR. Each run's log is kept in the printed
# folder. Prints one line per run and exits non-zero when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
runs=2
cpus=$(($(nproc) - 1))
jobs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1 ;;
    --runs) runs=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --) shift; break ;;
    *) echo "slow-machine.sh: unknown option $1 (see the head of the script)" >&2; exit 2 ;;
  esac
  shift
done

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ $ci = 1 ]; then
  BUILD_DIR=${BUILD_DIR:-build/test}
  flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_SANITIZE=ON)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  BUILD_DIR=${BUILD_DIR:-build/rel}
  flags=(-DCMAKE_BUILD_TYPE=Release)
fi
if [ "${SLOW_NO_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${flags[@]}" -DQV_BUILD_TESTS=ON -DQV_SHARED_LIBS=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
fi

logs=$(mktemp -d /tmp/slow-machine.XXXXXX)
echo "slow-machine: $BUILD_DIR, pinned to CPU $cpus, $jobs test programs at once, $runs runs; logs in $logs"
failed=0
for run in $(seq 1 "$runs"); do
  log=$logs/run-$run.log
  started=$(date +%s)
  status=0
  (cd "$BUILD_DIR" && taskset -c "$cpus" ctest --output-on-failure -j "$jobs" --timeout 300 "$@") >"$log" 2>&1 ||
    status=$?
  summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -1 || true)
  echo "slow-machine: run $run: ${summary:-no summary} ($(($(date +%s) - started)) s)"
  if [ $status -ne 0 ]; then
    failed=$((failed + 1))
    sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true
  fi
done
if [ $failed -ne 0 ]; then
  echo "slow-machine: $failed of $runs runs failed" >&2
  exit 1
fi
echo "slow-machine: $runs of $runs runs passed"
