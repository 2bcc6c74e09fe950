#!/usr/bin/env bash
# Builds the fuzz targets with clang and the sanitizers into build-fuzz/ and runs each for a bounded time:
# the texture loader on arbitrary bytes, then the device on arbitrary call sequences.
# Usage: scripts/fuzz.sh [SECONDS] (each; default 60). Inputs that crash land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=build-fuzz
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  # Everything is instrumented for coverage; only the fuzz target links libFuzzer's main.
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWATER_FUZZ=ON \
    -DWATER_SANITIZE=ON -DWATER_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" --target texture_loader_fuzz texture_seed_corpus \
  d3d8_device_fuzz
mkdir -p "$build_dir/corpus" "$build_dir/device-corpus" "$build_dir/findings"
"$build_dir/bin/texture_seed_corpus" "$build_dir/seeds"
# New inputs go to corpus/; the seeds are read as they are.
"$build_dir/bin/texture_loader_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -artifact_prefix="$build_dir/findings/" -print_final_stats=1 -dict=fuzz/texture_loader.dict \
  "$build_dir/corpus" "$build_dir/seeds"
"$build_dir/bin/d3d8_device_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -artifact_prefix="$build_dir/findings/device-" -print_final_stats=1 "$build_dir/device-corpus"
