#!/usr/bin/env bash
# The texture file the program reads at start-up, in every bad (and some unusual but good) form, against
# the real program on a virtual display. A bad file gives one line on stderr naming the file and the cause,
# an orderly shut-down and status 1 within a second; a good one shows the water and Escape ends it with 0.
#
# usage: bad_input.sh WATER TEXTURE [TITLE]
# Exit status 0 when every case behaves, 1 when one does not, 77 when a tool it needs is missing.
# Prints one table row per case; $BAD_INPUT_KEEP keeps the files and the program's output.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 WATER TEXTURE [TITLE]" >&2; exit 2; }
water=$(realpath "$1")
texture=$(realpath "$2")
title=${3:-$(sed -n 's/.*szName\[\] *= *"\([^"]*\)".*/\1/p' "$here/../../app/winmain.cpp" | head -n 1)}
name=simplewater.jpg

for tool in Xvfb xdotool convert python3 timeout; do
  command -v "$tool" >/dev/null 2>&1 || { echo "bad_input: skipped: $tool is not installed" >&2; exit 77; }
done

work=${BAD_INPUT_KEEP:-$(mktemp -d)}
mkdir -p "$work"
chmod 755 "$work"
# shellcheck source=xvfb_session.sh
. "$here/xvfb_session.sh"
trap 'xvfb_stop; [ -z "${BAD_INPUT_KEEP:-}" ] && rm -rf "$work"' EXIT
xvfb_start || exit 1

failures=0
row() { printf '| %-34s | %-8s | %s |\n' "$1" "$2" "$3"; }
echo "| case | expected | result |"
echo "|---|---|---|"

# case_folder CASE: a fresh folder for one case, readable by everyone (the unreadable case runs as nobody).
case_folder() {
  local folder="$work/$1"
  rm -rf "$folder"
  mkdir -p "$folder"
  chmod 755 "$folder"
  echo "$folder"
}

# expect_refused CASE CAUSE [RUNNER...]: status 1 within a second, one line naming the file and the cause.
expect_refused() {
  local label=$1 cause=$2 folder="$work/$1"
  shift 2
  local start=$(date +%s%N)
  program_start "$label" "$folder" "$@"
  program_finish 5
  local ms=$((($(date +%s%N) - start) / 1000000))
  local lines=$(wc -l <"$work/$label.err")
  local message=$(head -n 1 "$work/$label.err")
  if [ "$status" = 1 ] && [ "$lines" = 1 ] && [ $ms -lt 1000 ] && grep -q "$name" <<<"$message" &&
     grep -qi -- "$cause" <<<"$message"; then
    row "$label" "refused" "status 1 in $ms ms: ${message#*: $name: }"
  else
    row "$label" "refused" "FAILED: status $status, $lines line(s), $ms ms: $message"
    failures=$((failures + 1))
  fi
}

# expect_loaded CASE: the window shows, Escape ends the program with 0, nothing on stderr.
expect_loaded() {
  local label=$1 folder="$work/$1" id
  program_start "$label" "$folder"
  if id=$(program_window); then
    sleep 0.3
    program_keys "$id" Escape
    program_finish 3
  else
    program_finish 3
  fi
  if [ -n "${id:-}" ] && [ "$status" = 0 ] && [ ! -s "$work/$label.err" ]; then
    row "$label" "loads" "shown, Escape: status 0"
  else
    row "$label" "loads" "FAILED: window ${id:-none}, status $status: $(head -c 160 "$work/$label.err")"
    failures=$((failures + 1))
  fi
}

# Writes a PNG or JPEG whose header claims 60000 x 60000 pixels, with far fewer behind it.
huge_header() {
  python3 - "$1" "$2" "$texture" <<'PY'
import struct, sys, zlib
kind, path, jpeg = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == "png":
    body = struct.pack(">IIBBBBB", 60000, 60000, 8, 2, 0, 0, 0)
    ihdr = struct.pack(">I", len(body)) + b"IHDR" + body + struct.pack(">I", zlib.crc32(b"IHDR" + body))
    # A real chunk after the header, so that the header is read whole and judged by its size.
    pixels = zlib.compress(b"\0" * 16)
    idat = struct.pack(">I", len(pixels)) + b"IDAT" + pixels + struct.pack(">I", zlib.crc32(b"IDAT" + pixels))
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + ihdr + idat)
else:
    data = bytearray(open(jpeg, "rb").read())
    sof = next(i for i in range(2, len(data) - 9) if data[i] == 0xFF and data[i + 1] in (0xC0, 0xC1, 0xC2))
    data[sof + 5:sof + 9] = struct.pack(">HH", 60000, 60000)
    open(path, "wb").write(bytes(data))
PY
}

# Overwrites COUNT bytes at OFFSET with 0x5A.
corrupt() { printf '%*s' "$3" '' | tr ' ' 'Z' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

size=$(stat -c %s "$texture")

# Refused
case_folder missing >/dev/null
expect_refused missing "cannot open"
: >"$(case_folder empty)/$name"
expect_refused empty "empty"
mkdir "$(case_folder directory)/$name"
expect_refused directory "directory"
echo "water, but not a picture of it" >"$(case_folder text)/$name"
expect_refused text "not a JPEG, PNG or BMP"
for cut in 2 200 2000 $((size / 2)) $((size - 2)); do
  head -c "$cut" "$texture" >"$(case_folder "truncated-$cut")/$name"
  # Two bytes are too few to tell a JPEG.
  expect_refused "truncated-$cut" "truncated\|corrupt\|not a JPEG"
done
folder=$(case_folder corrupt-header); cp "$texture" "$folder/$name"; corrupt "$folder/$name" 2 2
expect_refused corrupt-header "corrupt\|not a JPEG"
folder=$(case_folder corrupt-markers); cp "$texture" "$folder/$name"; corrupt "$folder/$name" 20 40
expect_refused corrupt-markers "corrupt"
folder=$(case_folder corrupt-png-crc); convert "$texture" "PNG24:$folder/$name"; corrupt "$folder/$name" 20 4
expect_refused corrupt-png-crc "corrupt"
huge_header png "$(case_folder huge-png)/$name"
expect_refused huge-png "larger than"
huge_header jpeg "$(case_folder huge-jpeg)/$name"
expect_refused huge-jpeg "larger than"
if [ "$(id -u)" = 0 ]; then
  folder=$(case_folder unreadable); cp "$texture" "$folder/$name"; chmod 000 "$folder/$name"
  # Root reads anything: the reader here is a user without rights to the file.
  expect_refused unreadable "cannot open\|permission" setpriv --reuid=nobody --regid=nogroup --clear-groups --
else
  folder=$(case_folder unreadable); cp "$texture" "$folder/$name"; chmod 000 "$folder/$name"
  expect_refused unreadable "cannot open\|permission"
fi

# Loaded
convert "$texture" "PNG24:$(case_folder png-named-jpg)/$name"
expect_loaded png-named-jpg
convert "$texture" "BMP3:$(case_folder bmp-named-jpg)/$name"
expect_loaded bmp-named-jpg
convert -size 1x1 xc:'#2a6f97' "$(case_folder one-pixel)/$name"
expect_loaded one-pixel
convert "$texture" -colorspace Gray -type Grayscale "$(case_folder grey-jpeg)/$name"
expect_loaded grey-jpeg
convert "$texture" -colorspace CMYK "$(case_folder cmyk-jpeg)/$name"
expect_loaded cmyk-jpeg
convert "$texture" -interlace Plane "$(case_folder progressive-jpeg)/$name"
expect_loaded progressive-jpeg
convert "$texture" -depth 16 "PNG48:$(case_folder png-16-bit)/$name"
expect_loaded png-16-bit
convert "$texture" -colors 64 "PNG8:$(case_folder png-palette)/$name"
expect_loaded png-palette
convert "$texture" -interlace PNG "PNG24:$(case_folder png-interlaced)/$name"
expect_loaded png-interlaced

if [ $failures -gt 0 ]; then
  echo "bad_input: $failures case(s) failed"
  exit 1
fi
echo "bad_input: every case behaved"
