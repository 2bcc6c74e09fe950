#!/usr/bin/env bash
# The water scene's speed beside Mesa's llvmpipe, on one core, in rounds: each round runs glpeer (solid, then
# wireframe, one llvmpipe thread), then raster_bench's water_device and frame_bench's RenderFrame. On a
# shared machine single runs vary by ±15 % and more, so what counts is the medians over rounds and the
# frame ÷ glpeer ratio taken round by round, which this prints with their ranges.
#
# usage: bench/rounds.sh [ROUNDS] [CORE]   (10 rounds on the last core by default)
# Needs the benchmarks built (scripts/build.sh) and glpeer, which it builds into $GLPEER_DIR (default
# /tmp/glpeer) from ../shared/peers/glpeer when missing, installing OSMesa for it first. Each round's figures go to stderr as they come.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
core=${2:-$(($(nproc) - 1))}
bin=${BUILD_DIR:-build}/bin
glpeer_dir=${GLPEER_DIR:-/tmp/glpeer}
peer_source=../shared/peers/glpeer

for b in raster_bench frame_bench; do
  [ -x "$bin/$b" ] || { echo "rounds: $bin/$b is missing: run scripts/build.sh first" >&2; exit 1; }
done
if [ ! -x "$glpeer_dir/glpeer" ]; then
  scripts/install-deps.sh --bench >&2
  "$peer_source/build.sh" "$glpeer_dir" >/dev/null ||
    { echo "rounds: glpeer did not build (it needs libosmesa6-dev, libjpeg-dev, libpng-dev)" >&2; exit 1; }
fi

pin() { taskset -c "$core" "$@"; }
# The value of a Google Benchmark counter (name=value/s) on each line that names the benchmark; the library
# writes a value of a thousand or more with a k from some magnitude on (1.14203k/s).
counter() { awk -v b="$1" -v c="$2=" '$0 ~ b { for (i = 1; i <= NF; i++) if (index($i, c) == 1) {
  v = substr($i, length(c) + 1); sub("/s$", "", v); if (v ~ /k$/) { sub(/k$/, "", v); v *= 1000 } print v } }'; }
peer() { LP_NUM_THREADS=1 pin "$glpeer_dir/glpeer" bench --frames 300 "$@" 2>/dev/null | awk '$1 == "fps" { print $2 }'; }

table=$(mktemp)
trap 'rm -f "$table"' EXIT
for ((r = 1; r <= rounds; r++)); do
  gs=$(peer)
  gw=$(peer --wireframe)
  device=$(pin "$bin/raster_bench" --benchmark_filter=water_device --benchmark_min_time=1 2>/dev/null |
           counter water_device frames/s)
  frame=$(pin "$bin/frame_bench" --benchmark_filter=RenderFrame --benchmark_min_time=1 2>/dev/null |
          counter RenderFrame fps)
  # One row: glpeer solid, wireframe; device solid, wireframe; frame solid, wireframe.
  row=$(tr '\n' ' ' <<<"$gs $gw $device $frame")
  row=${row% }
  [ "$(wc -w <<<"$row")" = 6 ] || { echo "rounds: round $r gave '$row'" >&2; exit 1; }
  echo "round $r: $row" >&2
  echo "$row" >>"$table"
done

awk -v core="$core" '
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  # The median, then the range: fps as whole numbers, ratios to two decimals.
  function stats(col, n, unit,   a, i, m, f) {
    for (i = 1; i <= n; i++) a[i] = v[i, col]
    sort(a, n)
    m = n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    f = unit == "" ? "%.0f" : "%.2f"
    return sprintf(f unit " (" f "–" f ")", m, a[1], a[n])
  }
  { n++; for (i = 1; i <= 6; i++) v[n, i] = $i; v[n, 7] = $5 / $1; v[n, 8] = $6 / $2 }
  END {
    printf "%d rounds on core %s: medians (range)\n\n", n, core
    printf "| frames per second | solid | wireframe |\n|---|---|---|\n"
    printf "| glpeer (llvmpipe, one thread) | %s | %s |\n", stats(1, n, ""), stats(2, n, "")
    printf "| the device (raster_bench water_device) | %s | %s |\n", stats(3, n, ""), stats(4, n, "")
    printf "| one whole frame (frame_bench RenderFrame) | %s | %s |\n", stats(5, n, ""), stats(6, n, "")
    printf "| frame ÷ glpeer, round by round | %s | %s |\n", stats(7, n, " ×"), stats(8, n, " ×")
  }' "$table"
