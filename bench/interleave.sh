#!/usr/bin/env bash
# Two builds of one benchmark, interleaved on one core: each round runs A, then B, and the ratio B ÷ A of
# that round's frames per second is kept. On a shared machine a single run varies by ±15 % and more, and
# running the builds one after the other confuses the machine's drift with the change; the median of
# the rounds' ratios does not. Prints each round to stderr and the median with its range.
#
# usage: bench/interleave.sh ROUNDS CORE FILTER A_BINARY B_BINARY
#   e.g. bench/interleave.sh 10 5 'water_device/wireframe:0' /tmp/before/bin/raster_bench build/bin/raster_bench
# FILTER is a --benchmark_filter naming one benchmark that reports a frames/s or fps counter.
set -euo pipefail
[ $# -eq 5 ] || { sed -n 7,9p "$0" >&2; exit 2; }
rounds=$1 core=$2 filter=$3 a=$4 b=$5

fps() {
  taskset -c "$core" "$1" --benchmark_filter="$filter" --benchmark_min_time=0.5 2>/dev/null |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^(frames\/s|fps)=/) { v = $i; sub(/^[^=]*=/, "", v); sub(/\/s$/, "", v)
           if (v ~ /k$/) { sub(/k$/, "", v); v *= 1000 } print v + 0; exit } }'
}

ratios=()
for ((r = 1; r <= rounds; r++)); do
  x=$(fps "$a") y=$(fps "$b")
  [ -n "$x" ] && [ -n "$y" ] || { echo "interleave: no frames/s or fps counter for '$filter'" >&2; exit 1; }
  echo "round $r: A $x B $y" >&2
  ratios+=("$(awk -v x="$x" -v y="$y" 'BEGIN { print y / x }')")
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 }
  END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median B/A %.3f (%.3f-%.3f) over %d rounds\n", m, v[1], v[NR], NR }'
