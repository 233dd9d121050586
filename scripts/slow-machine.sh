#!/usr/bin/env bash
# Runs the whole test suite as a slow machine runs it: every test program pinned to one
# CPU, three of them at once, so that a test that waits for the machine to be fast
# instead of for the state it needs fails here, before the change lands. --busy runs it
# as CI runs on a busy machine instead: the CI build on two CPUs, two test programs at
# once, while every other CPU the process may use churns the file system as a build does.
#
#   scripts/slow-machine.sh [--ci] [--busy] [--runs N] [--cpus LIST] [--jobs N] [-- CTEST_ARGS...]
#
#   --ci        the CI build (build/test: Debug with the sanitizers, as scripts/test.sh
#               builds it); default the release build (build/rel, Release)
#   --busy      the CI build, pinned to two CPUs (default the first two the process may
#               use), two test programs at once, one run; on each other CPU the process
#               may use, a loop writes and removes 500 files of 20 KB in a scratch folder
#               of ${TMPDIR:-/tmp}, removed at the end. Needs at least three CPUs.
#   --runs N    runs of the suite, one after another (default 2, --busy 1); all must pass
#   --cpus LIST the CPUs to pin the tests to, as taskset takes them (default the last
#               CPU the process may use)
#   --jobs N    test programs at once (default 3, --busy 2)
#   --help      prints this
#   CTEST_ARGS  more for ctest, e.g. -- -R OwnVideosRoadTest --repeat until-fail:30
#
# The CPUs are those of the process's own set (taskset -c 4-7 scripts/slow-machine.sh
# picks among 4-7). The tree is configured and built first (with the set's CPUs) unless
# SLOW_NO_BUILD=1; the build folder can be changed with BUILD_DIR. Each run's log is kept
# in the printed folder. Prints one line per run and exits non-zero when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"
}
fail_usage() {
  echo "slow-machine.sh: $1" >&2
  sed -n 's/^#   \(scripts\/slow-machine.sh .*\)/usage: \1 (--help says more)/p' "$0" >&2
  exit 2
}

# The CPUs in a list as taskset and /proc take it ("0-3,6"), one a line.
expand_cpus() {
  local part
  local -a parts
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
      seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ $part =~ ^[0-9]+$ ]]; then
      echo "$part"
    else
      return 1
    fi
  done
}

ci=0
busy=0
runs=
cpus=
jobs=
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --ci) ci=1 ;;
    --busy) busy=1; ci=1 ;;
    --runs | --cpus | --jobs)
      if [ $# -lt 2 ] || [ -z "$2" ] || [[ $2 == -* ]]; then fail_usage "$1 needs a value"; fi
      case "$1" in
        --runs) runs=$2 ;;
        --cpus) cpus=$2 ;;
        --jobs) jobs=$2 ;;
      esac
      shift ;;
    --) shift; break ;;
    *) fail_usage "unknown option $1" ;;
  esac
  shift
done
for pair in "--runs:$runs" "--jobs:$jobs"; do
  value=${pair#*:}
  if [ -n "$value" ] && ! [[ $value =~ ^[1-9][0-9]*$ ]]; then fail_usage "${pair%%:*} takes a number of 1 or more, not $value"; fi
done

allowed_list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
mapfile -t allowed < <(expand_cpus "$allowed_list")
if [ -n "$cpus" ]; then
  mapfile -t chosen < <(expand_cpus "$cpus") || true
  if [ ${#chosen[@]} -eq 0 ] || ! expand_cpus "$cpus" >/dev/null; then fail_usage "--cpus takes a list such as 0,1 or 2-3, not $cpus"; fi
  for cpu in "${chosen[@]}"; do
    if ! printf '%s\n' "${allowed[@]}" | grep -qx "$cpu"; then
      echo "slow-machine.sh: CPU $cpu is not one this process may use ($allowed_list)" >&2
      exit 2
    fi
  done
elif [ $busy = 1 ]; then
  chosen=("${allowed[@]:0:2}")
  cpus="${chosen[0]},${chosen[1]:-}"
else
  chosen=("${allowed[-1]}")
  cpus=${chosen[0]}
fi
churn_cpus=()
if [ $busy = 1 ]; then
  for cpu in "${allowed[@]}"; do
    printf '%s\n' "${chosen[@]}" | grep -qx "$cpu" || churn_cpus+=("$cpu")
  done
  if [ ${#allowed[@]} -lt 3 ] || [ ${#churn_cpus[@]} -eq 0 ]; then
    echo "slow-machine.sh: --busy needs at least three CPUs, two for the tests and one or more to" \
      "keep busy, but this process may use only ${#allowed[@]} ($allowed_list) and the tests take $cpus" >&2
    exit 2
  fi
fi
runs=${runs:-$([ $busy = 1 ] && echo 1 || echo 2)}
jobs=${jobs:-$([ $busy = 1 ] && echo 2 || echo 3)}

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
  cmake --build "$BUILD_DIR" -j "${JOBS:-${#allowed[@]}}"
fi

# The loops that keep the other CPUs busy end with the script however it ends: on exit
# and on a signal they are killed (with the tests under way) and the scratch folder goes;
# each also ends by itself once the script is gone (a SIGKILL runs no trap), removing its
# own files.
churners=()
scratch=
tests=
stop_churn() {
  if [ -n "$tests" ]; then
    kill -INT "$tests" 2>/dev/null || true
    wait "$tests" 2>/dev/null || true
    tests=
  fi
  if [ ${#churners[@]} -gt 0 ]; then
    kill "${churners[@]}" 2>/dev/null || true
    wait "${churners[@]}" 2>/dev/null || true
    churners=()
  fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; scratch=; fi
}
trap stop_churn EXIT
trap 'stop_churn; exit 130' INT
trap 'stop_churn; exit 143' TERM
trap 'stop_churn; exit 129' HUP
if [ $busy = 1 ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/slow-machine-churn.XXXXXX")
  for cpu in "${churn_cpus[@]}"; do
    mkdir "$scratch/cpu$cpu"
    taskset -c "$cpu" bash -c '
      owner=$1 dir=$2
      trap "rm -rf \"\$dir\"; exit 0" TERM INT HUP
      block=$(head -c 15360 /dev/zero | base64 -w 0)  # 20 KB of text
      while kill -0 "$owner" 2>/dev/null; do
        for i in $(seq 500); do printf "%s" "$block" >"$dir/f$i"; done
        rm -f "$dir"/f*
      done
      rm -rf "$dir"
      rmdir "${dir%/*}" 2>/dev/null || true' churn "$$" "$scratch/cpu$cpu" &
    churners+=($!)
  done
fi

logs=$(mktemp -d /tmp/slow-machine.XXXXXX)
if [ $busy = 1 ]; then
  echo "slow-machine: $BUILD_DIR on CPUs $cpus, $jobs test programs at once, $runs runs, CPUs" \
    "$(echo "${churn_cpus[*]}" | tr ' ' ,) writing and removing files; logs in $logs"
else
  echo "slow-machine: $BUILD_DIR, pinned to CPU $cpus, $jobs test programs at once, $runs runs; logs in $logs"
fi
failed=0
for run in $(seq 1 "$runs"); do
  log=$logs/run-$run.log
  started=$(date +%s)
  status=0
  # In the background, so that a signal's trap runs at once rather than when ctest ends.
  (cd "$BUILD_DIR" && exec taskset -c "$cpus" ctest --output-on-failure -j "$jobs" --timeout 300 "$@") >"$log" 2>&1 &
  tests=$!
  wait $tests || status=$?
  tests=
  summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -1 || true)
  echo "slow-machine: run $run: ${summary:-no summary} ($(($(date +%s) - started)) s)"
  if [ $status -ne 0 ]; then
    failed=$((failed + 1))
    sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true
  fi
done
stop_churn
if [ $failed -ne 0 ]; then
  echo "slow-machine: $failed of $runs runs failed" >&2
  exit 1
fi
echo "slow-machine: $runs of $runs runs passed"
