#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program in its folder beside the texture. Without a
# display it says so and renders a few frames into PNG files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
cd build/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # A display that is named but cannot be reached leaves the program without a window: it says so and
  # fails, and the frames are then rendered headless as below. Any other failure is the program's own.
  errors=$(mktemp)
  trap 'rm -f "$errors"' EXIT
  status=0
  ./water 2>"$errors" || status=$?
  cat "$errors" >&2
  [ "$status" -eq 0 ] && exit 0
  grep -q "no display is available" "$errors" || exit "$status"
  echo "run: the display could not be reached, so the water is rendered headless instead:"
else
  echo "run: no display is available (DISPLAY is not set), so the water is rendered headless instead:"
fi
./water-capture --frames 20 --out "$PWD/water-wireframe.png"
./water-capture --frames 20 --space 10-10 --out "$PWD/water-solid.png"
echo "run: open these PNG files to see it, or run scripts/run.sh on a desktop (or under xvfb-run)."
