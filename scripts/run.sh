#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program in its folder beside the texture. Without a
# display it says so and renders a few frames into PNG files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
cd build/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./water
fi
echo "run: no display is available (DISPLAY is not set), so the water is rendered headless instead:"
./water-capture --frames 20 --out "$PWD/water-wireframe.png"
./water-capture --frames 20 --space 10-10 --out "$PWD/water-solid.png"
echo "run: open these PNG files to see it, or run scripts/run.sh on a desktop (or under xvfb-run)."
