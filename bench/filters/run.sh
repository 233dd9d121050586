#!/usr/bin/env bash
# The filter figures on one CPU: both builds of the kernels, alternated, each with its
# repetitions interleaved. Usage: bench/filters/run.sh [build folder] [cpu] [rounds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench}"
cpu="${2:-2}"
rounds="${3:-3}"
ninja -C "$build" filters_bench filters_baseline_bench >/dev/null
for i in $(seq "$rounds"); do
  for exe in filters_bench filters_baseline_bench; do
    taskset -c "$cpu" "$build/bench/$exe" --benchmark_repetitions=7 --benchmark_min_time=0.3 \
      2>/dev/null | sed -n '/^Medians/,$p'
  done
done
