#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the capture tool under
# valgrind, the fuzzers (texture loader, device) for a bounded time each, and the soak run. Pass --quick
# for the first stage alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ -n "${CI:-}" ] && werror=ON
quick=no
[ "${1:-}" = "--quick" ] && quick=yes

stage() { printf '\n== %s\n' "$*"; }

stage "build and test (build/)"
scripts/build.sh -DWATER_WERROR=$werror
ctest --test-dir build --output-on-failure -j "$jobs"
[ $quick = yes ] && exit 0

stage "build and test under the sanitizers (build-asan/)"
BUILD_DIR=build-asan scripts/build.sh -DWATER_WERROR=$werror -DWATER_SANITIZE=ON -DWATER_BENCH=OFF
# The leak checker's suppressions come with each test (cmake/WaterTesting.cmake).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Only these two test programs start threads of their own; the program itself runs on one.
stage "the tests that run threads, under ThreadSanitizer (build-tsan/)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DWATER_WERROR=$werror -DWATER_TSAN=ON -DWATER_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target d3dx8_font_text_tests d3dx8_texture_load_tests
# Some kernels randomise addresses more than this runtime's shadow memory allows; without it, it fits.
fixed_addresses=()
setarch "$(uname -m)" -R true 2>/dev/null && fixed_addresses=(setarch "$(uname -m)" -R)
TSAN_OPTIONS=halt_on_error=1 "${fixed_addresses[@]}" \
  ctest --test-dir build-tsan -R 'TextThreads|TextureLoad' --output-on-failure -j "$jobs"

stage "200 captured frames under valgrind's memcheck"
( cd build/bin && valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite ./water-capture --frames 200 --space 50-60 --out "$PWD/valgrind-frame.png" )

stage "fuzzing: the texture loader, then the device (${WATER_FUZZ_SECONDS:-60} s each)"
scripts/fuzz.sh "${WATER_FUZZ_SECONDS:-60}"

stage "soak"
build/bin/soak "${WATER_SOAK_FRAMES:-100000}"

stage "all stages passed"
