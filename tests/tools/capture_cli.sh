#!/usr/bin/env bash
# water-capture's command line: every bad one is refused with status 2 and a line saying what is wrong,
# a good one writes the PNG with status 0, and an output that cannot be written gives status 1 and
# leaves no file behind.
#
# usage: capture_cli.sh WATER_CAPTURE TEXTURE
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 WATER_CAPTURE TEXTURE" >&2; exit 2; }
capture=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$2" "$work/simplewater.jpg"
cd "$work" || exit 1
failures=0

# refused EXPECTED-TEXT ARGUMENTS...: status 2 and the text on stderr, no picture.
refused() {
  local expected=$1
  shift
  local err status
  err=$("$capture" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 2 ] || [[ "$err" != *"$expected"* ]] || [ -e out.png ]; then
    echo "FAIL: $* gave status $status and: $err (wanted 2 and: $expected)"
    failures=$((failures + 1))
  fi
  rm -f out.png
}

refused "--frames takes a whole number" --frames 0 --out out.png
refused "--frames takes a whole number" --frames -3 --out out.png
refused "--frames takes a whole number" --frames abc --out out.png
refused "--frames takes a whole number" --frames 99999999999999999999 --out out.png
refused "--tick-step takes milliseconds" --frames 1 --tick-step 4294967296 --out out.png
refused "--space takes two frame numbers" --frames 2 --space 1 --out out.png
refused "--space needs 1 <= FIRST <= LAST" --frames 2 --space 2-1 --out out.png
refused "--space needs 1 <= FIRST <= LAST" --frames 2 --space 0-0 --out out.png
refused "--space starts after the last frame" --frames 2 --space 3-4 --out out.png
refused "unknown option --bogus" --frames 1 --bogus 1 --out out.png
refused "--out needs a value" --frames 1 --out
refused "--out is missing" --frames 1
refused "--frames is missing" --out out.png

if ! out=$("$capture" --frames 2 --space 1-1 --out out.png 2>&1) || [ ! -s out.png ] || [[ "$out" != *out.png* ]]; then
  echo "FAIL: a good command line gave: $out"
  failures=$((failures + 1))
fi

mkdir unwritable.png
err=$("$capture" --frames 1 --out unwritable.png/x/y.png 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 1 ] || [[ "$err" != *"unwritable.png/x/y.png"* ]] || [ -e unwritable.png/x/y.png ]; then
  echo "FAIL: an output in a missing folder gave status $status and: $err"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "capture_cli: every case behaved"
[ "$failures" -eq 0 ]
