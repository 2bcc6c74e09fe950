#!/usr/bin/env bash
# The real-window test on a virtual display of its own, so that it runs wherever the suite runs, not only
# where DISPLAY names a desktop. Exit status 77 (skipped) when Xvfb, or a tool the test drives the window
# with, is not installed.
#
# usage: sdl_window_xvfb.sh SDL_WINDOW_TESTS
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SDL_WINDOW_TESTS" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "sdl_window_xvfb: skipped: $tool is not installed" >&2; exit 77; }
done
work=$(mktemp -d)
# shellcheck source=../../app/xvfb_session.sh
. "$here/../../app/xvfb_session.sh"
trap 'xvfb_stop; rm -rf "$work"' EXIT
xvfb_start || exit 1
"$1" --gtest_filter='SdlWindow.*'
