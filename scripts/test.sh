#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
werror=OFF
[ -n "${CI:-}" ] && werror=ON
scripts/build.sh -DWATER_WERROR=$werror
ctest --test-dir build --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
