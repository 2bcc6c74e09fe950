#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program in its folder beside the texture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build/bin
exec ./water
