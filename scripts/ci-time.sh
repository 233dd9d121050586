#!/usr/bin/env bash
# Measures what a CI run costs from a cold start, as CI runs it on a new machine of two
# cores: a fresh clone of the committed HEAD, an empty ccache, `.ci/run` pinned to two CPUs
# with two jobs. Prints the build and test minutes, the whole run's wall and CPU time, and
# the machine's load before and after (other work on the machine slows the run).
#
#   scripts/ci-time.sh [CPUS]        CPUS: the CPUs to pin to (default 0,1)
#
# The run's log is kept in the printed folder; the folder is removed unless KEEP=1.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cpus=${1:-0,1}
work=$(mktemp -d /tmp/ci-time.XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
git clone -q "$src" "$work/fresh"
echo "ci-time: $(git -C "$work/fresh" log -1 --format='%h %s' | cut -c1-80)"
echo "ci-time: load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs, pinned to $cpus"
status=0
(cd "$work/fresh" && CCACHE_DIR="$work/ccache" JOBS=2 /usr/bin/time -f 'ci-time: wall %e s, user %U s, sys %S s' \
  taskset -c "$cpus" bash .ci/run) >"$work/run.log" 2>&1 || status=$?
echo "ci-time: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E '^test.sh: (build|tests) took' "$work/run.log" | while read -r _ what _ secs _; do
  awk -v w="$what" -v s="$secs" 'BEGIN { printf "ci-time: %s %.1f min\n", w, s / 60 }'
done
grep -E '^ci-time: wall|tests passed|tests failed' "$work/run.log" || true
wall=$(sed -n 's/^ci-time: wall \([0-9.]*\) s.*/\1/p' "$work/run.log")
[ -n "$wall" ] && awk -v s="$wall" -v r="$status" 'BEGIN { printf "ci-time: in all %.1f min (status %d)\n", s / 60, r }'
[ "${KEEP:-0}" = 1 ] && echo "ci-time: log $work/run.log"
exit $status
